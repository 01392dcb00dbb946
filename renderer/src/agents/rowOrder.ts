import { agentCatalog, type CatalogAgent } from './catalog';
import { isAgentConfigured, type Detections, type Phases } from './phases';

// Agents join the install order the first time they are seen connected (or stored as "installed") and
// keep their place until the user logs out, so connecting a second agent never reshuffles the first.
export function extendInstallOrder(order: readonly string[], phases: Phases, detections: Detections): readonly string[] {
  const joining = agentCatalog.filter(
    (agent) =>
      !order.includes(agent.id) && (phases[agent.id] === 'installed' || isAgentConfigured(agent, detections[agent.id])),
  );
  return joining.length === 0 ? order : [...order, ...joining.map((agent) => agent.id)];
}

export function orderedAgents(order: readonly string[]): CatalogAgent[] {
  const first = order.flatMap((id) => agentCatalog.filter((agent) => agent.id === id));
  const rest = agentCatalog.filter((agent) => !order.includes(agent.id));
  return [...first, ...rest];
}
