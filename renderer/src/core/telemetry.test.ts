import { describe, expect, it, vi } from 'vitest';
import type { LoginResult } from './records';
import { guardedStorage, type PageStorage } from './storage';
import {
  browserNameOf,
  buildTelemetryPayload,
  createTelemetry,
  telemetryUser,
  type EventProperties,
  type TelemetryEnvironment,
  type TelemetryPayload,
} from './telemetry';

function memory(): PageStorage {
  const map = new Map<string, string>();
  return { read: (k) => map.get(k) ?? null, write: (k, v) => (map.set(k, v), true) };
}

const broken = guardedStorage(() => {
  throw new Error('no storage');
});

function environment(overrides: Partial<TelemetryEnvironment> = {}): TelemetryEnvironment {
  let n = 0;
  return {
    now: () => new Date(Date.UTC(2026, 0, 2, 3, 4, 5, 6)),
    randomUuid: () => `00000000-0000-4000-8000-${String(++n).padStart(12, '0')}`,
    random: () => 0.123456789,
    navigator: {
      platform: 'Win32',
      userAgent: 'Mozilla/5.0 (Windows NT 10.0) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/131.0 Safari/537.36 Edg/131.0',
      appVersion: '5.0 (Windows NT 10.0)',
      language: 'zh-CN',
    },
    storage: memory(),
    ...overrides,
  };
}

const account: LoginResult = {
  apiKey: 'sk-velto-SECRETKEY123',
  authToken: 'auth-SECRET-TOKEN',
  userId: 'u-42',
  username: '138****0000',
  keyId: 'k-1',
  billingMode: 'wallet',
};

describe('the payload', () => {
  it('carries the fixed members, the user block and a copy of the properties', () => {
    const env = environment();
    const payload = buildTelemetryPayload(env, 'desktop.logout_clicked', telemetryUser(account), { a: 1 });
    expect(payload).toEqual({
      eventId: 'evt_00000000-0000-4000-8000-000000000001',
      event: 'desktop.logout_clicked',
      timestamp: '2026-01-02T03:04:05.006Z',
      client: 'zovadezadez-edizuzo',
      clientVersion: '0.1.3',
      deviceId: 'dev_00000000-0000-4000-8000-000000000002',
      user: { userId: 'u-42', authState: 'authenticated', subscriptionType: 'wallet', hasPaidLocalClaudeOauth: null },
      deviceInfo: {
        platform: 'Win32',
        browserName: 'edge',
        browserVersion: '5.0 (Windows NT 10.0)',
        language: 'zh-CN',
        deviceClass: 'desktop',
        isMobile: false,
        isWeChat: false,
      },
      properties: { a: 1 },
    });
  });

  it('gives two events in a row their own event ids and one device id', () => {
    const env = environment();
    const first = buildTelemetryPayload(env, 'a', undefined, undefined);
    const second = buildTelemetryPayload(env, 'b', undefined, undefined);
    expect(first.eventId).not.toBe(second.eventId);
    expect(first.deviceId).toBe(second.deviceId);
    expect(first.properties).toEqual({});
  });

  it('is anonymous without an account, and with an account that has no user id', () => {
    const anonymous = { userId: null, authState: 'anonymous', subscriptionType: null, hasPaidLocalClaudeOauth: null };
    expect(buildTelemetryPayload(environment(), 'a', undefined, undefined).user).toEqual(anonymous);
    expect(telemetryUser({ apiKey: 'sk-velto-x' })).toEqual(anonymous);
  });

  it('makes a new device id for every event when the storage fails', () => {
    const env = environment({ storage: broken });
    const ids = [1, 2, 3].map(() => buildTelemetryPayload(env, 'a', undefined, undefined).deviceId);
    expect(new Set(ids).size).toBe(3);
    for (const id of ids) expect(id).toMatch(/^dev_/);
  });

  it('takes the time and random characters when the webview has no UUID generator', () => {
    const env = environment({ randomUuid: () => undefined });
    const payload = buildTelemetryPayload(env, 'a', undefined, undefined);
    const stamp = Date.UTC(2026, 0, 2, 3, 4, 5, 6).toString(36);
    expect(payload.eventId).toBe(`evt_${stamp}-4fzzzxjylr`);
    expect(payload.eventId).toMatch(/^evt_[0-9a-z]+-[0-9a-z]{1,10}$/);
  });

  it('reads the missing parts of the webview as empty', () => {
    const payload = buildTelemetryPayload(environment({ navigator: {} }), 'a', undefined, undefined);
    expect(payload.deviceInfo).toMatchObject({ platform: '', browserName: 'unknown', browserVersion: '', language: '' });
  });

  it.each([
    ['Mozilla/5.0 AppleWebKit/537.36 Chrome/131.0 Safari/537.36 Edg/131.0', 'edge'],
    ['Mozilla/5.0 AppleWebKit/537.36 Chrome/131.0 Safari/537.36', 'chrome'],
    ['Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/605.1.15 (KHTML, like Gecko) Version/17.0 Safari/605.1.15', 'safari'],
    ['Mozilla/5.0 (X11; Linux x86_64; rv:128.0) Gecko/20100101 Firefox/128.0', 'firefox'],
    ['curl/8.0', 'unknown'],
  ])('names the browser of %j %s', (agent, name) => {
    expect(browserNameOf(agent)).toBe(name);
  });
});

describe('sendAppEvent and sendTelemetry', () => {
  function setUp(track = vi.fn(async (_site: string, _payload: TelemetryPayload): Promise<unknown> => null)) {
    const context = { account: account as LoginResult | null, activeAgentId: 'codex-desktop', agentPhase: 'idle' };
    const telemetry = createTelemetry(environment(), 'https://veltorouter.com/', track, () => context);
    const sent = () => track.mock.calls.map((call) => (call as unknown as [string, TelemetryPayload])[1]);
    return { telemetry, track, context, sent };
  }

  it('puts the standard properties first; the event may replace them', () => {
    const { telemetry, context, sent, track } = setUp();
    context.agentPhase = 'configuring';
    telemetry.sendAppEvent('desktop.agent_diagnose_started', { agentId: 'claude-cli', agentName: 'Claude Code 命令行' });
    telemetry.sendAppEvent('x', { agentPhase: 'mine', activeAgentId: 'hermes' });
    expect(track.mock.calls[0]?.[0]).toBe('https://veltorouter.com/');
    expect(Object.entries(sent()[0]!.properties)).toEqual([
      ['routerEnv', 'prod'],
      ['agentPhase', 'configuring'],
      ['activeAgentId', 'codex-desktop'],
      ['agentId', 'claude-cli'],
      ['agentName', 'Claude Code 命令行'],
    ]);
    expect(sent()[1]!.properties).toEqual({ routerEnv: 'prod', agentPhase: 'mine', activeAgentId: 'hermes' });
    expect(sent()[0]!.user.userId).toBe('u-42');
  });

  it('sends exactly the given properties with sendTelemetry', () => {
    const { telemetry, sent } = setUp();
    telemetry.sendTelemetry('desktop.app_started', undefined, { routerEnv: 'prod', platform: 'win32' });
    expect(sent()[0]!.properties).toEqual({ routerEnv: 'prod', platform: 'win32' });
    expect(sent()[0]!.user.authState).toBe('anonymous');
  });

  it('ignores a failing or throwing track call', async () => {
    const rejecting = setUp(vi.fn(async (): Promise<unknown> => Promise.reject("HTTP 500")));
    expect(() => rejecting.telemetry.sendAppEvent('a')).not.toThrow();
    const throwing = setUp(
      vi.fn(() => {
        throw new Error('bridge gone');
      }),
    );
    expect(() => throwing.telemetry.sendAppEvent('a')).not.toThrow();
    await Promise.resolve();
  });
});

// Every event the page sends, with properties as the page fills them from records that themselves
// hold the account's secrets (install options, smoke options, the login form). None may leave.
describe('no payload carries a secret', () => {
  const secrets = [account.apiKey, account.authToken!, '864209'];
  const detection = { platform: 'win32', cliInstalled: true, desktopInstalled: false, configExists: true };
  const agent = { agentId: 'codex-desktop', agentName: 'Codex 客户端' };
  const install = { ...agent, target: 'native', model: 'gpt-5.5', smokeModel: 'gpt-5.5' };
  const events: ReadonlyArray<readonly [string, EventProperties, 'app' | 'direct']> = [
    ['desktop.app_started', { routerEnv: 'prod', platform: 'win32' }, 'direct'],
    ['desktop.auth_session_restored', { routerEnv: 'prod', billingMode: 'wallet', hasKeyId: true }, 'direct'],
    ['desktop.auth_session_restore_failed', { routerEnv: 'prod', errorMessage: 'Login session file is corrupt' }, 'direct'],
    [
      'auth.login_succeeded',
      { routerEnv: 'prod', method: 'phone', billingMode: null, hasKeyId: false, hasInviteCode: true, source: 'zovadezadez-edizuzo' },
      'direct',
    ],
    ['desktop.login_succeeded', { routerEnv: 'prod', method: 'phone', billingMode: null, hasKeyId: false, hasInviteCode: true }, 'direct'],
    ['desktop.verification_code_blocked', { method: 'phone', reason: 'invalid_identifier' }, 'app'],
    ['desktop.verification_code_requested', { method: 'email' }, 'app'],
    ['desktop.verification_code_sent', { method: 'email' }, 'app'],
    ['desktop.verification_code_failed', { method: 'email', errorMessage: '操作过于频繁，请稍后再试。' }, 'app'],
    ['desktop.login_blocked', { method: 'phone', reason: 'incomplete_form', hasInviteCode: false }, 'app'],
    ['desktop.login_started', { method: 'google', hasInviteCode: false }, 'app'],
    ['desktop.login_failed', { method: 'phone', hasInviteCode: false, errorMessage: '验证码错误或已过期，请重新获取验证码后再试。' }, 'app'],
    ['desktop.logout_clicked', {}, 'app'],
    ['billing.buy_modal_requested', { source: 'desktop_wallet_card' }, 'app'],
    ['desktop.external_page_opened', { page: 'dashboard_buy' }, 'app'],
    ['desktop.wallet_refresh_blocked', { reason: 'not_logged_in' }, 'app'],
    ['desktop.wallet_refresh_started', {}, 'app'],
    ['desktop.wallet_refresh_succeeded', { currency: 'CNY', balance: 12.5 }, 'app'],
    ['desktop.wallet_refresh_failed', {}, 'app'],
    ['desktop.agent_detect_started', { ...agent, agentName: 'Codex', source: 'main_entry' }, 'app'],
    [
      'desktop.agent_detect_completed',
      { ...agent, agentName: 'Codex', source: 'main_entry', platform: 'win32', nativeAvailable: true, cliInstalled: true, desktopInstalled: true, configExists: false, wslAvailable: null },
      'app',
    ],
    ['desktop.agent_detect_failed', { ...agent, agentName: 'Codex', source: 'main_entry', errorMessage: 'x' }, 'app'],
    ['desktop.agent_action_clicked', { ...agent, supported: true, phase: 'idle' }, 'app'],
    ['desktop.agent_install_clicked', { ...agent, target: 'native', model: 'gpt-5.5', platform: 'win32' }, 'app'],
    ['desktop.agent_install_completed', { ...agent, requiresManualAction: false }, 'app'],
    ['desktop.agent_already_installed', { agentId: 'codex-desktop', requiresManualAction: false }, 'app'],
    ['desktop.agent_download_opened', { ...agent, platform: 'win32' }, 'app'],
    ['desktop.agent_download_failed', { ...agent, errorMessage: 'x' }, 'app'],
    ['desktop.agent_open_clicked', { ...agent, target: 'native', model: 'gpt-5.5' }, 'app'],
    ['desktop.agent_open_detected', { ...agent, ...detection }, 'app'],
    ['desktop.agent_open_blocked', { ...agent, source: 'open_app_button', reason: 'insufficient_balance', currency: 'CNY', balance: 0.05 }, 'app'],
    ['desktop.agent_open_failed', { ...agent, errorMessage: 'x' }, 'app'],
    ['desktop.agent_configure_started', { ...install, hasAccount: true }, 'app'],
    [
      'desktop.agent_config_written',
      { ...install, apiBaseUrl: 'https://api.veltorouter.com/v1', hasBackup: true, envPersistenceCount: 0 },
      'app',
    ],
    [
      'install.succeeded',
      { agentId: 'codex-desktop', target: 'native', model: 'gpt-5.5', smokeModel: 'gpt-5.5', source: 'zovadezadez-edizuzo', smokeOk: true, smokeStatus: 200, smokeErrorType: null, insufficientBalanceAccepted: false },
      'app',
    ],
    ['desktop.agent_configure_succeeded', { ...install, smokeOk: true, smokeStatus: 200, smokeErrorType: null }, 'app'],
    ['desktop.agent_smoke_failed', { ...install, status: 500, errorCode: null, errorType: null, message: 'upstream error' }, 'app'],
    ['install.failed', { agentId: 'codex-desktop', target: 'native', model: 'gpt-5.5', source: 'zovadezadez-edizuzo', reason: 'x' }, 'app'],
    ['desktop.agent_configure_failed', { ...agent, target: 'native', model: 'gpt-5.5', reason: 'x' }, 'app'],
    ['desktop.agent_disconnect_completed', { ...agent, restored: true, configPath: 'C:\\Users\\a\\.codex\\config.toml' }, 'app'],
    ['desktop.agent_disconnect_failed', { ...agent, errorMessage: 'x' }, 'app'],
    ['desktop.codex_localize_started', { source: 'installed_dropdown' }, 'app'],
    ['desktop.codex_localize_succeeded', { source: 'installed_dropdown', patchRoot: 'C:\\p', launcherPath: 'C:\\p\\l.cmd' }, 'app'],
    ['desktop.codex_localize_failed', { source: 'installed_dropdown', reason: 'x' }, 'app'],
    ['desktop.agent_diagnose_started', agent, 'app'],
    ['desktop.agent_diagnose_reported', { ...agent, issues: ['未检测到 RivuzEzeded 接入配置。'], checked: ['本地安装状态'], ...detection }, 'app'],
    ['desktop.agent_diagnose_completed', { ...agent, ok: false, issueCount: 1 }, 'app'],
  ];

  it('lists the page\'s 47 events once each', () => {
    expect(events).toHaveLength(47);
    expect(new Set(events.map(([name]) => name)).size).toBe(47);
  });

  it.each(events)('%s', (name, properties, how) => {
    const track = vi.fn(async (_site: string, _payload: TelemetryPayload) => null);
    const telemetry = createTelemetry(environment(), 'https://veltorouter.com/', track, () => ({
      account,
      activeAgentId: 'codex-desktop',
      agentPhase: 'installed',
    }));
    if (how === 'app') telemetry.sendAppEvent(name, properties);
    else telemetry.sendTelemetry(name, telemetryUser(account), properties);
    const text = JSON.stringify(track.mock.calls[0]?.[1]);
    expect(text).toContain(`"event":"${name}"`);
    for (const secret of secrets) expect(text).not.toContain(secret);
  });
});
