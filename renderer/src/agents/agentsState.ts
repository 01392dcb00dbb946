// The agent list's share of the page-wide state: per-agent phases and detections, the install order
// and the active agent with its progress.
import type { AppAction } from '../appState';
import type { AgentDetection } from '../core/records';

export type AgentPhase =
  | 'idle'
  | 'awaiting'
  | 'installing'
  | 'configuring'
  | 'diagnosing'
  | 'localizing'
  | 'installed'
  | 'failed';

export interface AgentsState {
  phases: Readonly<Record<string, AgentPhase>>;
  detections: Readonly<Record<string, AgentDetection>>;
  installOrder: readonly string[];
  activeAgentId: string;
  step: number;
  progress: number;
  notDetectedOpen: boolean;
}

export const initialAgentsState: AgentsState = {
  phases: {},
  detections: {},
  installOrder: [],
  activeAgentId: 'codex-desktop',
  step: 0,
  progress: 0,
  notDetectedOpen: false,
};

export type AgentsAction = { type: 'agents/changed'; patch: Partial<AgentsState> };

export function agentsReducer(state: AgentsState, action: AppAction): AgentsState {
  switch (action.type) {
    case 'agents/changed':
      return { ...state, ...action.patch };
    case 'frame/userLoggedOut':
      return { ...state, phases: {}, detections: {}, installOrder: [], activeAgentId: 'codex-desktop', step: 0, notDetectedOpen: false };
    default:
      return state;
  }
}

// The active agent's stored phase as the telemetry reports it.
export function storedPhase(state: AgentsState, agentId: string): AgentPhase {
  return state.phases[agentId] ?? 'idle';
}
