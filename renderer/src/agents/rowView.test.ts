import { describe, expect, it } from 'vitest';
import { initialAgentsState, installStepLabels, type AgentsState } from './agentsState';
import { catalogAgent } from './catalog';
import { rowView } from './rowView';
import { detection, installed } from './testing/recordingHost';

const state = (patch: Partial<AgentsState>): AgentsState => ({ ...initialAgentsState, ...patch });

describe('what a row shows', () => {
  it.each([
    ['idle, not installed', 'codex-cli', state({ detections: { 'codex-cli': detection('codex-cli') } }), { label: '下载', notInstalledHint: true }],
    ['idle, not detected yet', 'codex-cli', state({}), { label: '下载', notInstalledHint: false }],
    ['idle, installed', 'codex-cli', state({ detections: { 'codex-cli': installed('codex-cli') } }), { label: '一键接入', notInstalledHint: false }],
    ['connected desktop', 'claude-desktop', state({ detections: { 'claude-desktop': installed('claude-desktop', true) } }), { phase: 'installed', label: '打开应用' }],
    ['connected terminal', 'claude-cli', state({ phases: { 'claude-cli': 'installed' } }), { phase: 'installed', label: '打开终端' }],
    ['awaiting', 'codex-desktop', state({ phases: { 'codex-desktop': 'awaiting' } }), { label: '一键接入', working: false }],
    ['failed', 'codex-desktop', state({ phases: { 'codex-desktop': 'failed' } }), { label: '重新接入' }],
    ['diagnosing', 'codex-desktop', state({ phases: { 'codex-desktop': 'diagnosing' } }), { label: '诊断中', working: true }],
    ['unsupported', 'gemini-cli', state({}), { label: '即将支持', notInstalledHint: false }],
  ] as const)('%s', (_name, id, given, expected) => {
    expect(rowView(catalogAgent(id), given)).toMatchObject(expected);
  });

  it('shows the step, the slow hint and the percentage on the active working row only', () => {
    const working = state({
      phases: { 'codex-cli': 'installing', 'claude-cli': 'failed' },
      activeAgentId: 'codex-cli',
      stepLabels: installStepLabels,
      step: 2,
      progress: 41.6,
    });
    expect(rowView(catalogAgent('codex-cli'), working)).toMatchObject({ label: '安装中', status: '步骤 2/3 · 正在写入模型配置', percent: 42 });
    expect(rowView(catalogAgent('codex-cli'), { ...working, slowHint: true }).status).toBe('步骤 2/3 · 正在写入模型配置，网络较慢请稍候…');
    expect(rowView(catalogAgent('claude-cli'), working)).toMatchObject({ status: null, percent: 0 });
    expect(rowView(catalogAgent('codex-cli'), { ...working, step: 0 })).toMatchObject({ status: null });
  });
});
