// One hero chip per distinct logo of the agent catalog, in catalog order (the Codex app and the
// Codex CLI share one logo, so the CLI has no chip of its own).
import { AgentLogo } from '../agents/AgentLogo';
import { agentCatalog } from '../agents/catalog';
import type { HeroChip } from './HeroStage';

export const heroChips: readonly HeroChip[] = agentCatalog
  .filter((agent, index) => agentCatalog.findIndex((other) => other.logo === agent.logo) === index)
  .map((agent) => ({ id: agent.id, name: agent.name, logo: <AgentLogo agent={agent} /> }));
