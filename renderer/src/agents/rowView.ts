import type { AgentsState } from './agentsState';
import { openActionLabel, type CatalogAgent } from './catalog';
import { isAgentInstalled, isKnownNotInstalled, isWorkingPhase, rowPhase, type AgentPhase } from './phases';

const phaseLabels: Record<Exclude<AgentPhase, 'idle' | 'installed'>, string> = {
  awaiting: '一键接入',
  installing: '安装中',
  configuring: '接入中',
  diagnosing: '诊断中',
  localizing: '正在汉化',
  failed: '重新接入',
};

export function buttonLabel(agent: CatalogAgent, phase: AgentPhase, installed: boolean): string {
  if (!agent.supported) return '即将支持';
  if (phase === 'installed') return openActionLabel(agent);
  if (phase === 'idle') return installed ? '一键接入' : '下载';
  return phaseLabels[phase];
}

// Everything a row shows, from the page-wide state.
export interface RowView {
  phase: AgentPhase;
  working: boolean;
  label: string;
  status: string | null;
  // Whole percent, shown only while working.
  percent: number;
  notInstalledHint: boolean;
}

export function rowView(agent: CatalogAgent, state: AgentsState): RowView {
  const phase = rowPhase(agent, state.phases, state.detections);
  const working = isWorkingPhase(phase);
  const active = agent.id === state.activeAgentId;
  const activePhase = state.phases[state.activeAgentId] ?? 'idle';
  let status: string | null = null;
  if (phase === 'localizing') status = '请稍候，马上完成';
  else if (active && state.step > 0) {
    const label = state.stepLabels[state.step - 1] ?? '';
    status = `步骤 ${state.step}/${state.stepLabels.length} · ${label}${state.slowHint ? '，网络较慢请稍候…' : ''}`;
  }
  return {
    phase,
    working,
    label: buttonLabel(agent, phase, isAgentInstalled(agent, state.detections[agent.id])),
    status: working ? status : null,
    percent: active && phase === activePhase ? Math.round(state.progress) : 0,
    notInstalledHint: phase === 'idle' && isKnownNotInstalled(agent, state.detections),
  };
}
