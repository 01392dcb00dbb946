// The agent list's flows. Placeholder until the agent list is built.
import type { Frame } from '../frame/frame';
import type { PartsLink } from '../page';

export interface AgentsPart {
  // The detections made each time the main view is entered.
  detectOnMainEntry(): void;
}

export function useAgentsPart(_frame: Frame, _link: PartsLink): AgentsPart {
  return { detectOnMainEntry: () => undefined };
}
