import type { CatalogAgent } from './catalog';
import { isDesktopAgent, isTerminalAgent } from './catalog';
import type { AgentDetection } from './records';

export type AgentPhase = 'idle' | 'awaiting' | 'installing' | 'configuring' | 'diagnosing' | 'localizing' | 'installed' | 'failed';

export type Phases = Partial<Record<string, AgentPhase>>;
export type Detections = Partial<Record<string, AgentDetection>>;

const workingPhases: readonly AgentPhase[] = ['installing', 'configuring', 'diagnosing', 'localizing'];

export function isWorkingPhase(phase: AgentPhase): boolean {
  return workingPhases.includes(phase);
}

export function isAgentInstalled(agent: CatalogAgent, detection: AgentDetection | undefined): boolean {
  if (!detection) return false;
  if (isDesktopAgent(agent)) return detection.desktopInstalled;
  if (isTerminalAgent(agent)) return detection.cliInstalled;
  return false;
}

// Connected: the agent's configuration already points at the service and the agent is there.
export function isAgentConfigured(agent: CatalogAgent, detection: AgentDetection | undefined): boolean {
  return Boolean(detection?.configExists) && isAgentInstalled(agent, detection);
}

export function rowPhase(agent: CatalogAgent, phases: Phases, detections: Detections): AgentPhase {
  const stored = phases[agent.id];
  if (stored && stored !== 'idle') return stored;
  return isAgentConfigured(agent, detections[agent.id]) ? 'installed' : 'idle';
}

export function isKnownNotInstalled(agent: CatalogAgent, detections: Detections): boolean {
  const detection = detections[agent.id];
  return agent.supported && detection !== undefined && !isAgentInstalled(agent, detection);
}
