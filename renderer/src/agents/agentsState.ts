import type { SupportedAgentId } from './catalog';
import type { AgentPhase, Detections, Phases } from './phases';
import { nextProgress } from './progress';
import type { AgentDetection, CodexDetection } from './records';
import { extendInstallOrder } from './rowOrder';

export const connectStepLabels = ['正在写入模型配置', '正在验证模型连接'] as const;
export const installStepLabels = ['正在准备安装', '正在写入模型配置', '正在验证模型连接'] as const;
export const diagnosisStepLabels = ['检查本地安装状态', '检查 RivuzEzeded 配置', '检查全局环境变量', '检查 RivuzEzeded 网关连接'] as const;

export interface DisconnectResult {
  agentId: SupportedAgentId;
  restored: boolean;
  configPath: string;
  needsRestart: boolean;
}

// One dialog of the agent flows is open at a time.
export type AgentDialog =
  | { kind: 'success' }
  | { kind: 'failure' }
  | { kind: 'notDetected'; view: 'first' | 'contact' }
  | { kind: 'insufficientBalance' }
  | { kind: 'disconnect'; result: DisconnectResult }
  | { kind: 'localize' };

export interface AgentsState {
  phases: Phases;
  detections: Detections;
  codexDetection: CodexDetection | null;
  installOrder: readonly string[];
  activeAgentId: SupportedAgentId;
  step: number;
  stepLabels: readonly string[];
  progress: number;
  slowHint: boolean;
  dialog: AgentDialog | null;
  localizing: boolean;
  // Counts user logouts: a flow started before one drops whatever it learns afterwards.
  session: number;
}

export const initialAgentsState: AgentsState = {
  phases: {},
  detections: {},
  codexDetection: null,
  installOrder: [],
  activeAgentId: 'codex-desktop',
  step: 0,
  stepLabels: connectStepLabels,
  progress: 0,
  slowHint: false,
  dialog: null,
  localizing: false,
  session: 0,
};

export type AgentsAction =
  | { type: 'agents/activated'; agentId: SupportedAgentId; phase: AgentPhase }
  | { type: 'agents/phaseSet'; agentId: SupportedAgentId; phase: AgentPhase }
  | { type: 'agents/stepsChosen'; labels: readonly string[] }
  | { type: 'agents/stepSet'; step: number }
  | { type: 'agents/detected'; detections: AgentDetection[] }
  | { type: 'agents/codexDetected'; detection: CodexDetection }
  | { type: 'agents/progressTicked' }
  | { type: 'agents/progressReset' }
  | { type: 'agents/slowHintSet'; on: boolean }
  | { type: 'agents/dialogOpened'; dialog: AgentDialog }
  | { type: 'agents/dialogClosed' }
  | { type: 'agents/localizingSet'; on: boolean }
  // The user logged out: every agent is forgotten, and flows still running drop what they learn.
  | { type: 'agents/loggedOut' };

function withPhase(state: AgentsState, agentId: SupportedAgentId, phase: AgentPhase): AgentsState {
  return { ...state, phases: { ...state.phases, [agentId]: phase } };
}

function applied(state: AgentsState, action: AgentsAction): AgentsState {
  switch (action.type) {
    case 'agents/activated':
      return { ...withPhase(state, action.agentId, action.phase), activeAgentId: action.agentId };
    case 'agents/phaseSet':
      return withPhase(state, action.agentId, action.phase);
    case 'agents/stepsChosen':
      return { ...state, stepLabels: action.labels };
    case 'agents/stepSet':
      return { ...state, step: action.step };
    case 'agents/detected': {
      const detections = { ...state.detections };
      for (const detection of action.detections) detections[detection.agentId] = detection;
      return { ...state, detections };
    }
    case 'agents/codexDetected':
      return { ...state, codexDetection: action.detection };
    case 'agents/progressTicked': {
      const phase = state.phases[state.activeAgentId] ?? 'idle';
      const progress = nextProgress(state.progress, phase, state.step, state.stepLabels.length);
      return progress === state.progress ? state : { ...state, progress };
    }
    case 'agents/progressReset':
      return { ...state, progress: 0 };
    case 'agents/slowHintSet':
      return state.slowHint === action.on ? state : { ...state, slowHint: action.on };
    case 'agents/dialogOpened':
      return { ...state, dialog: action.dialog };
    case 'agents/dialogClosed':
      return { ...state, dialog: null };
    case 'agents/localizingSet':
      return { ...state, localizing: action.on };
    case 'agents/loggedOut':
      // Phases, detections and the order go; a dialog of a flow in flight goes with them.
      return {
        ...state,
        phases: {},
        detections: {},
        installOrder: [],
        activeAgentId: 'codex-desktop',
        step: 0,
        dialog: null,
        session: state.session + 1,
      };
  }
}

export function agentsReducer(state: AgentsState, action: AgentsAction): AgentsState {
  const next = applied(state, action);
  if (next.phases === state.phases && next.detections === state.detections) return next;
  const installOrder = extendInstallOrder(next.installOrder, next.phases, next.detections);
  return installOrder === next.installOrder ? next : { ...next, installOrder };
}

// The active agent's stored phase as the telemetry reports it.
export function storedPhase(state: AgentsState, agentId: string): AgentPhase {
  return state.phases[agentId] ?? 'idle';
}
