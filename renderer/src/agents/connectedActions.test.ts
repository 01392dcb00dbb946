import { describe, expect, it } from 'vitest';
import { catalogAgent } from './catalog';
import { disconnectAgent, localizeCodex } from './connectedActions';
import { rowView } from './rowView';
import { createRecordingHost, installed } from './testing/recordingHost';

function disconnectable(agentId: string) {
  const fake = createRecordingHost();
  fake.host.dispatch({ type: 'agents/detected', detections: [installed(agentId, true)] });
  // After the restore the agent is still installed, no longer connected.
  fake.answer('detectAgent', () => installed(agentId, false));
  fake.answer('restoreAgent', { restored: true, configPath: `/home/u/${agentId}.json`, backupPath: `/home/u/${agentId}.json.bak` });
  fake.answer('detectCodex', { platform: 'win32', native: { available: true, cliInstalled: false, desktopInstalled: true, configExists: true, configPath: 'c', evidence: [] }, wsl: { available: false, evidence: [] } });
  return fake;
}

describe('disconnecting', () => {
  it.each([
    ['claude-cli', false, ['restoreAgent', 'detectAgent']],
    ['claude-desktop', true, ['restoreAgent', 'detectAgent']],
    ['codex-desktop', true, ['restoreAgent', 'detectAgent', 'detectCodex']],
  ])('%s: restores, re-detects and leaves the row reading 重新接入 (restart line %s)', async (agentId, needsRestart, commands) => {
    const fake = disconnectable(agentId);
    await disconnectAgent(fake.host, catalogAgent(agentId));
    expect(fake.names()).toEqual(commands);
    expect(fake.calls[0]!.args).toEqual([agentId, 'native']);
    expect(fake.state.dialog).toEqual({
      kind: 'disconnect',
      result: { agentId, restored: true, configPath: `/home/u/${agentId}.json`, needsRestart },
    });
    expect(fake.banner).toEqual({ kind: 'success', title: '已断开 RivuzEzeded', text: '已恢复到官方配置。' });
    expect(fake.eventOf('desktop.agent_disconnect_completed')).toEqual({
      agentId,
      agentName: catalogAgent(agentId).name,
      restored: true,
      configPath: `/home/u/${agentId}.json`,
    });
    const view = rowView(catalogAgent(agentId), fake.state);
    expect([view.phase, view.label]).toEqual(['failed', '重新接入']);
    expect(fake.busy).toEqual([true, false]);
  });

  it('counts an agent that had nothing to restore as disconnected', async () => {
    const fake = disconnectable('claude-cli');
    fake.answer('restoreAgent', { restored: false, configPath: '/home/u/.claude/settings.json' });
    await disconnectAgent(fake.host, catalogAgent('claude-cli'));
    expect(fake.state.dialog).toMatchObject({ kind: 'disconnect', result: { restored: false } });
  });

  it('keeps the row connected when the restore fails', async () => {
    const fake = disconnectable('claude-cli');
    fake.fail('restoreAgent', 'Could not write /home/u/.claude/settings.json: Permission denied');
    await disconnectAgent(fake.host, catalogAgent('claude-cli'));
    expect(fake.banner).toEqual({ kind: 'error', title: '恢复失败', text: 'Could not write /home/u/.claude/settings.json: Permission denied' });
    expect(fake.eventOf('desktop.agent_disconnect_failed')).toMatchObject({ agentId: 'claude-cli', errorMessage: 'Could not write /home/u/.claude/settings.json: Permission denied' });
    expect(rowView(catalogAgent('claude-cli'), fake.state).phase).toBe('installed');
    expect(fake.state.dialog).toBeNull();
  });
});

describe('localizing Codex', () => {
  const result = { localized: true, patchRoot: '/home/u/.codex/zh-cn-patched', launcherPath: '/home/u/.codex/zh-cn-patched/launch-codex-zh-cn.ps1', sourceAppDir: null, output: [] };

  it('runs once, shows the waiting row, then the banner and the toast', async () => {
    const fake = createRecordingHost();
    fake.host.dispatch({ type: 'agents/dialogOpened', dialog: { kind: 'localize' } });
    const held = fake.hold('localizeCodexZhCn');
    const run = localizeCodex(fake.host);
    const call = await held;
    expect(fake.state.localizing).toBe(true);
    expect(rowView(catalogAgent('codex-desktop'), fake.state)).toMatchObject({ phase: 'localizing', label: '正在汉化', status: '请稍候，马上完成' });
    await localizeCodex(fake.host);
    expect(fake.names()).toEqual(['localizeCodexZhCn']);
    call.resolve(result);
    await run;
    expect(fake.eventNames()).toEqual(['desktop.codex_localize_started', 'desktop.codex_localize_succeeded']);
    expect(fake.eventOf('desktop.codex_localize_succeeded')).toEqual({ source: 'installed_dropdown', patchRoot: result.patchRoot, launcherPath: result.launcherPath });
    expect(fake.banner).toEqual({ kind: 'success', title: '一键汉化完成', text: '已生成 Codex 简体中文版本，后续从 Velto 打开 Codex 会优先启动汉化版。' });
    expect(fake.toasts).toEqual(['已切换为 Codex 简体中文']);
    expect(fake.state).toMatchObject({ localizing: false, dialog: null, phases: { 'codex-desktop': 'installed' } });
    expect(fake.names()).toEqual(['localizeCodexZhCn', 'detectAgent']);
  });

  it('shows a failure in the banner and leaves the row connected', async () => {
    const fake = createRecordingHost();
    fake.host.dispatch({ type: 'agents/dialogOpened', dialog: { kind: 'localize' } });
    fake.fail('localizeCodexZhCn', 'Codex app was not found.');
    await localizeCodex(fake.host);
    expect(fake.eventOf('desktop.codex_localize_failed')).toEqual({ source: 'installed_dropdown', reason: 'Codex app was not found.' });
    expect(fake.banner).toEqual({ kind: 'error', title: '一键汉化失败', text: 'Codex app was not found.' });
    expect(fake.toasts).toEqual([]);
    expect(fake.state).toMatchObject({ localizing: false, dialog: null, phases: { 'codex-desktop': 'installed' } });
    expect(fake.busy).toEqual([true, false]);
  });
});
