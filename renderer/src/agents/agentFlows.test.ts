import { describe, expect, it } from 'vitest';
import { agentById, connectAgent, detectOnEntry, installAgent, onAgentAction, openAgent } from './agentFlows';
import { catalogAgent } from './catalog';
import { rowPhase } from './phases';
import { orderedAgents } from './rowOrder';
import type { BannerLink } from '../frame/frameState';
import { createRecordingHost, detection, installed } from './testing/recordingHost';

const written = { configPath: '/home/u/.codex/config.toml', backupPath: '/home/u/.codex/config.toml.bak', apiBaseUrl: 'https://api.veltorouter.com/v1', envPersistence: [] };
const smokeOk = { ok: true, status: 200, message: '路由验证通过。' };

function connectable(smoke: unknown = smokeOk) {
  const fake = createRecordingHost();
  fake.answer('detectAgent', ([id]: unknown[]) => installed(id as string));
  fake.answer('install', written);
  fake.answer('smoke', smoke);
  return fake;
}

const flush = () => new Promise((resolve) => setTimeout(resolve, 0));

describe('detection on entering the main view', () => {
  it('detects Codex and every supported agent, stores what answered and ignores agent failures', async () => {
    const fake = createRecordingHost();
    fake.answer('detectCodex', {
      platform: 'win32',
      native: { available: true, cliInstalled: true, desktopInstalled: false, configExists: true, configPath: 'c', evidence: [] },
      wsl: { available: false, evidence: [] },
    });
    fake.answer('detectAgent', ([id]: unknown[]) => {
      if (id === 'claude-desktop') throw 'boom';
      return installed(id as string, id === 'claude-cli');
    });
    await detectOnEntry(fake.host);
    expect(fake.calls.filter((c) => c.name === 'detectAgent').map((c) => c.args[0])).toEqual(['codex-desktop', 'claude-desktop', 'claude-cli', 'codex-cli']);
    expect(Object.keys(fake.state.detections).sort()).toEqual(['claude-cli', 'codex-cli', 'codex-desktop']);
    expect(fake.state.installOrder).toEqual(['claude-cli']);
    expect(fake.eventNames()).toEqual(['desktop.agent_detect_started', 'desktop.agent_detect_completed']);
    expect(fake.eventOf('desktop.agent_detect_completed')).toEqual({
      agentId: 'codex-desktop',
      agentName: 'Codex',
      source: 'main_entry',
      platform: 'win32',
      nativeAvailable: true,
      cliInstalled: true,
      desktopInstalled: false,
      configExists: true,
      wslAvailable: false,
    });
  });

  it('shows the Codex detection failure in a banner with the mapped text', async () => {
    const fake = createRecordingHost();
    fake.fail('detectCodex', 'Command timed out: wsl.exe');
    fake.answer('detectAgent', ([id]: unknown[]) => detection(id as string));
    await detectOnEntry(fake.host);
    expect(fake.eventOf('desktop.agent_detect_failed')).toMatchObject({ errorMessage: '请求超时，请检查网络后重试。' });
    expect(fake.banner).toEqual({ kind: 'error', title: '检测 Codex 失败', text: '请求超时，请检查网络后重试。' });
  });
});

describe('the connect flow', () => {
  it('writes the configuration, passes the smoke test and opens the success dialog', async () => {
    const fake = connectable();
    await connectAgent(fake.host, catalogAgent('codex-cli'));
    expect(fake.names()).toEqual(['detectAgent', 'install', 'smoke', 'detectAgent']);
    expect(fake.calls[1]!.args[0]).toEqual({ agentId: 'codex-cli', target: 'native', siteUrl: 'https://veltorouter.com/', apiKey: 'sk-velto-key', model: 'gpt-5.5' });
    expect(fake.calls[2]!.args[0]).toEqual({ apiBaseUrl: written.apiBaseUrl, apiKey: 'sk-velto-key', model: 'gpt-5.5' });
    expect(fake.state.phases['codex-cli']).toBe('installed');
    expect(fake.state.dialog).toEqual({ kind: 'success' });
    expect(fake.busy).toEqual([true, true, false, false]);
    expect(fake.eventNames()).toEqual([
      'desktop.agent_open_clicked',
      'desktop.agent_open_detected',
      'desktop.agent_configure_started',
      'desktop.agent_config_written',
      'install.succeeded',
      'desktop.agent_configure_succeeded',
    ]);
    expect(fake.eventOf('desktop.agent_config_written')).toEqual({
      agentId: 'codex-cli',
      agentName: 'Codex 命令行',
      target: 'native',
      model: 'gpt-5.5',
      smokeModel: 'gpt-5.5',
      apiBaseUrl: written.apiBaseUrl,
      hasBackup: true,
      envPersistenceCount: 0,
    });
    expect(fake.eventOf('install.succeeded')).toEqual({
      agentId: 'codex-cli',
      target: 'native',
      model: 'gpt-5.5',
      smokeModel: 'gpt-5.5',
      source: 'zovadezadez-edizuzo',
      smokeOk: true,
      smokeStatus: 200,
      smokeErrorType: null,
      insufficientBalanceAccepted: false,
    });
  });

  // [smoke result, passes, failure reason]
  const smokes: [object, boolean, string | null][] = [
    [{ ok: false, status: 402, message: 'HTTP 402: pay' }, true, null],
    [{ ok: false, errorType: 'insufficient_balance', message: 'no money' }, true, null],
    [{ ok: false, status: 403, message: '余额不足' }, true, null],
    [{ ok: false, status: 500, message: 'HTTP 500: upstream failed' }, false, '配置已写入，但测试请求失败:HTTP 500: upstream failed'],
    [{ ok: false, status: 200, errorType: 'empty_stream', message: '接口返回成功，但未收到模型文本片段。' }, false, '配置已写入，但测试请求失败:接口返回成功，但未收到模型文本片段。'],
  ];
  it.each(smokes)('smoke answer %j: passes %s', async (smoke, passes, reason) => {
    const fake = connectable(smoke);
    await connectAgent(fake.host, catalogAgent('claude-cli'));
    expect(fake.calls.find((c) => c.name === 'smoke')!.args[0]).toMatchObject({ model: 'claude-sonnet-4-6' });
    if (passes) {
      expect(fake.state.phases['claude-cli']).toBe('installed');
      expect(fake.eventOf('install.succeeded')).toMatchObject({ smokeOk: false, insufficientBalanceAccepted: true });
    } else {
      expect(fake.state.phases['claude-cli']).toBe('failed');
      expect(fake.state.step).toBe(0);
      expect(fake.state.dialog).toEqual({ kind: 'failure' });
      expect(fake.eventOf('desktop.agent_smoke_failed')).toMatchObject({ status: (smoke as { status: number }).status, errorCode: null, message: (smoke as { message: string }).message });
      expect(fake.eventOf('install.failed')).toEqual({ agentId: 'claude-cli', target: 'native', model: 'claude-sonnet-4-6', source: 'zovadezadez-edizuzo', reason });
      expect(fake.eventOf('desktop.agent_configure_failed')).toMatchObject({ agentName: 'Claude Code 命令行', reason });
    }
  });

  it('passes a core failure text through as the reason, and maps known ones', async () => {
    const fake = connectable();
    fake.fail('install', 'Codex config.toml is not valid TOML after the update: line 3');
    await connectAgent(fake.host, catalogAgent('codex-cli'));
    expect(fake.eventOf('install.failed')?.reason).toBe('Codex config.toml is not valid TOML after the update: line 3');
    expect(fake.state.phases['codex-cli']).toBe('failed');
    expect(fake.names()).not.toContain('smoke');
  });

  it('signs in through the browser first when the account has no key', async () => {
    const fake = connectable();
    fake.host.adoptAccount({ apiKey: '', userId: 'u1' });
    fake.answer('login', { apiKey: 'sk-velto-new', userId: 'u1' });
    await connectAgent(fake.host, catalogAgent('codex-cli'));
    expect(fake.names()).toEqual(['detectAgent', 'login', 'install', 'smoke', 'detectAgent']);
    expect(fake.account).toEqual({ apiKey: 'sk-velto-new', userId: 'u1' });
    expect(fake.calls[2]!.args[0]).toMatchObject({ apiKey: 'sk-velto-new' });
    expect(fake.eventOf('desktop.agent_configure_started')).toMatchObject({ hasAccount: false });
  });

  it('stops at a not-installed agent with the not-detected dialog', async () => {
    const fake = connectable();
    fake.answer('detectAgent', ([id]: unknown[]) => detection(id as string));
    await connectAgent(fake.host, catalogAgent('claude-desktop'));
    expect(fake.state.phases['claude-desktop']).toBe('awaiting');
    expect(fake.state.dialog).toEqual({ kind: 'notDetected', view: 'first' });
    expect(fake.eventOf('desktop.agent_open_blocked')).toEqual({
      agentId: 'claude-desktop',
      agentName: 'Claude 客户端',
      reason: 'agent_not_installed',
      platform: 'win32',
      cliInstalled: false,
      desktopInstalled: false,
      configExists: false,
    });
    expect(fake.busy.at(-1)).toBe(false);
  });

  it('returns the row to its detected state when the detection fails', async () => {
    const fake = connectable();
    fake.fail('detectAgent', 'Failed to run where.exe: denied');
    await connectAgent(fake.host, catalogAgent('codex-cli'));
    expect(fake.banner).toEqual({ kind: 'error', title: '打开失败', text: 'Failed to run where.exe: denied' });
    expect(fake.eventOf('desktop.agent_open_failed')).toMatchObject({ errorMessage: 'Failed to run where.exe: denied' });
    expect(rowPhase(catalogAgent('codex-cli'), fake.state.phases, fake.state.detections)).toBe('idle');
    expect(fake.busy.at(-1)).toBe(false);
  });

  it('drops a result that arrives after the user logged out', async () => {
    const fake = connectable();
    const smoke = fake.hold('smoke');
    const flow = connectAgent(fake.host, catalogAgent('codex-cli'));
    const held = await smoke;
    fake.host.dispatch({ type: 'agents/loggedOut' });
    held.resolve(smokeOk);
    await flow;
    expect(fake.state.phases).toEqual({});
    expect(fake.state.dialog).toBeNull();
    expect(fake.eventNames()).not.toContain('install.succeeded');
    expect(fake.busy.at(-1)).toBe(false);
  });

  it('appends two agents connected in turn to the order, whatever their catalog order', async () => {
    const fake = connectable();
    await connectAgent(fake.host, catalogAgent('codex-cli'));
    await connectAgent(fake.host, catalogAgent('claude-desktop'));
    await flush();
    expect(fake.state.installOrder).toEqual(['codex-cli', 'claude-desktop']);
    expect(orderedAgents(fake.state.installOrder).map((a) => a.id).slice(0, 3)).toEqual(['codex-cli', 'claude-desktop', 'codex-desktop']);
  });
});

describe('the install flow', () => {
  it('connects an agent the core installed, from the second install step', async () => {
    const fake = connectable();
    fake.answer('openAgentInstall', { installed: true, installedByInstaller: true, requiresManualAction: false, message: 'Codex CLI 已通过 npm 安装。', actions: [] });
    await installAgent(fake.host, catalogAgent('codex-cli'));
    expect(fake.names()).toEqual(['openAgentInstall', 'detectAgent', 'install', 'smoke', 'detectAgent']);
    expect(fake.state.stepLabels).toHaveLength(3);
    expect(fake.eventNames().slice(0, 3)).toEqual(['desktop.agent_install_clicked', 'desktop.agent_install_completed', 'desktop.agent_configure_started']);
    expect(fake.eventOf('desktop.agent_install_clicked')).toEqual({ agentId: 'codex-cli', agentName: 'Codex 命令行', target: 'native', model: 'gpt-5.5', platform: 'win32' });
    expect(fake.state.phases['codex-cli']).toBe('installed');
  });

  it('reports an agent that was already there', async () => {
    const fake = connectable();
    fake.answer('openAgentInstall', { installed: true, installedByInstaller: false, requiresManualAction: false, message: 'Claude Code 已安装。', actions: [] });
    await installAgent(fake.host, catalogAgent('claude-cli'));
    expect(fake.eventOf('desktop.agent_already_installed')).toEqual({ agentId: 'claude-cli', requiresManualAction: false });
  });

  it('shows the Codex download banner with the mirror link and the contact link', async () => {
    const fake = connectable();
    fake.answer('openAgentInstall', {
      installed: false,
      installedByInstaller: false,
      requiresManualAction: true,
      message: '已在浏览器打开',
      downloadUrl: 'https://store.example/installer',
      fallbackDownloadUrl: 'https://codex-mirror.veltorouter.com/latest/win',
      actions: [],
    });
    await installAgent(fake.host, catalogAgent('codex-desktop'));
    expect(fake.state.phases['codex-desktop']).toBe('awaiting');
    const banner = fake.banner!;
    expect(banner).toMatchObject({ kind: 'info', sticky: true, title: 'Codex已在浏览器内开始下载，请完成后续安装。' });
    expect(banner.segments!.map((s) => (typeof s === 'string' ? s : `[${s.label}]`))).toEqual(['如遇问题，可点击', '[OpenAI官方安装包]', '自行下载，或', '[点击这里联系客服]']);
    fake.fail('openExternalUrl', 'Could not open external URL: no handler');
    (banner.segments![1] as BannerLink).action();
    await flush();
    expect(fake.calls.at(-1)).toEqual({ name: 'openExternalUrl', args: ['https://codex-mirror.veltorouter.com/latest/win'] });
    expect(fake.events.at(-1)).toEqual({ event: 'desktop.agent_download_opened', properties: { agentId: 'codex-desktop', agentName: 'Codex 客户端', source: 'fallback_banner_link', platform: 'win32' } });
    expect(fake.banner).toEqual({ kind: 'error', title: '打开备用下载失败', text: 'Could not open external URL: no handler' });
    (banner.segments![3] as BannerLink).action();
    expect(fake.contacts).toBe(1);
  });

  it('offers the official site without a mirror, and keeps the sticky banner through the connect flow', async () => {
    const fake = connectable();
    fake.answer('openAgentInstall', { installed: false, installedByInstaller: false, requiresManualAction: true, message: '', actions: [] });
    await installAgent(fake.host, catalogAgent('codex-desktop'));
    const banner = fake.banner!;
    expect(banner.segments![0]).toBe('如遇问题，可通过');
    (banner.segments![1] as BannerLink).action();
    await flush();
    expect(fake.names().at(-1)).toBe('openAgentInstall');
    expect(fake.events.at(-1)!.properties).toEqual({ agentId: 'codex-desktop', agentName: 'Codex 客户端', source: 'banner_link' });
    fake.answer('detectAgent', () => detection('codex-desktop'));
    await onAgentAction(fake.host, catalogAgent('codex-desktop'));
    expect(fake.banner).toBe(banner);
  });

  it('shows the other agents an instructions banner', async () => {
    const fake = connectable();
    fake.answer('openAgentInstall', { installed: false, installedByInstaller: false, requiresManualAction: true, message: '', actions: [] });
    await installAgent(fake.host, catalogAgent('claude-cli'));
    expect(fake.banner).toEqual({
      kind: 'info',
      sticky: true,
      title: 'Claude Code 命令行 安装说明已打开',
      text: '请按页面完成安装；安装完成后回到这里点击「一键接入」，应用会先检测安装状态再写入 RivuzEzeded 配置。',
    });
    expect(fake.eventOf('desktop.agent_download_opened')).toEqual({ agentId: 'claude-cli', agentName: 'Claude Code 命令行', platform: 'win32' });
  });

  it('shows a failed install and leaves the row clickable', async () => {
    const fake = connectable();
    fake.fail('openAgentInstall', '未检测到 npm。请先安装 Node.js/npm，或确认 npm 已加入系统 PATH 后重试。');
    await installAgent(fake.host, catalogAgent('codex-cli'));
    expect(fake.banner).toEqual({ kind: 'error', title: '安装失败', text: '未检测到 npm。请先安装 Node.js/npm，或确认 npm 已加入系统 PATH 后重试。' });
    expect(fake.eventOf('desktop.agent_download_failed')).toMatchObject({ agentId: 'codex-cli' });
    expect(fake.state.phases['codex-cli']).toBe('idle');
    expect(fake.busy).toEqual([true, false]);
  });
});

describe('the main button', () => {
  // [stored phase, detection, first command]
  const cases: [string | undefined, 'none' | 'installed' | 'connected', string][] = [
    [undefined, 'none', 'openAgentInstall'],
    [undefined, 'installed', 'detectAgent'],
    [undefined, 'connected', 'relaunchAgent'],
    ['failed', 'none', 'detectAgent'],
    ['awaiting', 'none', 'detectAgent'],
    ['installed', 'none', 'relaunchAgent'],
  ];
  it.each(cases)('stored %s, agent %s: starts with %s', async (stored, found, first) => {
    const fake = connectable();
    const detections = found === 'none' ? { 'codex-cli': detection('codex-cli') } : { 'codex-cli': installed('codex-cli', found === 'connected') };
    fake.host.dispatch({ type: 'agents/detected', detections: Object.values(detections) });
    if (stored) fake.host.dispatch({ type: 'agents/phaseSet', agentId: 'codex-cli', phase: stored as 'failed' });
    fake.answer('openAgentInstall', { installed: false, installedByInstaller: false, requiresManualAction: true, message: '', actions: [] });
    await onAgentAction(fake.host, catalogAgent('codex-cli'));
    expect(fake.names()[0]).toBe(first);
    expect(fake.events[0]).toEqual({
      event: 'desktop.agent_action_clicked',
      properties: { agentId: 'codex-cli', agentName: 'Codex 命令行', supported: true, phase: stored ?? (found === 'connected' ? 'installed' : 'idle') },
    });
  });
});

describe('opening an agent', () => {
  // [balance, opens]
  it.each([
    [0.05, false],
    [0.1, true],
    [null, true],
    [Number.NaN, true],
    [12, true],
  ])('with a balance of %s: opens %s', async (balance, opens) => {
    const fake = createRecordingHost({ wallet: { balance, currency: 'CNY' } });
    await openAgent(fake.host, catalogAgent('claude-desktop'));
    expect(fake.names()).toEqual(opens ? ['relaunchAgent'] : []);
    expect(fake.state.dialog).toEqual(opens ? null : { kind: 'insufficientBalance' });
    expect(fake.state.phases['claude-desktop']).toBe('installed');
    if (!opens) {
      expect(fake.eventOf('desktop.agent_open_blocked')).toEqual({
        agentId: 'claude-desktop',
        agentName: 'Claude 客户端',
        source: 'open_app_button',
        reason: 'insufficient_balance',
        currency: 'CNY',
        balance,
      });
    }
  });

  it('refuses without a key and without a loaded wallet, naming the open action', async () => {
    const noKey = createRecordingHost({ account: null });
    await openAgent(noKey.host, catalogAgent('codex-cli'));
    expect(noKey.banner).toEqual({ kind: 'error', title: '打开失败', text: '请先登录后再打开终端。' });
    expect(noKey.eventOf('desktop.agent_open_blocked')).toMatchObject({ reason: 'not_logged_in' });
    const noWallet = createRecordingHost({ wallet: null });
    await openAgent(noWallet.host, catalogAgent('codex-desktop'));
    expect(noWallet.banner).toEqual({ kind: 'error', title: '余额未加载', text: '请刷新余额后再打开应用。' });
    expect(noWallet.eventOf('desktop.agent_open_blocked')).toMatchObject({ reason: 'wallet_not_loaded' });
    expect([...noKey.names(), ...noWallet.names()]).toEqual([]);
  });

  it('lets a demonstration key skip a missing wallet silently but not an empty one', async () => {
    const silent = createRecordingHost({ account: { apiKey: 'sk-velto-mock-1' }, wallet: null });
    await openAgent(silent.host, catalogAgent('codex-desktop'));
    expect(silent.banners).toEqual([]);
    expect(silent.eventNames()).toEqual(['desktop.agent_open_clicked']);
    const poor = createRecordingHost({ account: { apiKey: 'sk-velto-mock-1' }, wallet: { balance: 0, currency: 'CNY' } });
    await openAgent(poor.host, catalogAgent('codex-desktop'));
    expect(poor.state.dialog).toEqual({ kind: 'insufficientBalance' });
  });

  it('shows a failed relaunch in the banner', async () => {
    const fake = createRecordingHost();
    fake.fail('relaunchAgent', 'powershell.exe exited with exit code: 1: Claude app was not found.');
    await openAgent(fake.host, agentById('claude-desktop'));
    expect(fake.banner).toEqual({ kind: 'error', title: '打开失败', text: 'powershell.exe exited with exit code: 1: Claude app was not found.' });
  });
});
