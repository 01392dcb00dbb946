import { describe, expect, it } from 'vitest';
import { createFakeCore } from '../testing/fakeCore';
import { accountOptions, createCoreApi, type CoreApi } from './coreApi';
import { AuthSessionExpiredError } from './errors';
import type { TelemetryPayload } from './telemetry';

const site = 'https://veltorouter.com/';
const account = { apiKey: 'sk-velto-abcdef', userId: 'u1' };
const payload = { event: 'desktop.logout_clicked' } as unknown as TelemetryPayload;

// Each member, the command it calls and the arguments that cross the bridge (absent ones left out).
const table: ReadonlyArray<readonly [keyof CoreApi, (api: CoreApi) => Promise<unknown>, string, object]> = [
  ['loadLoginSession', (a) => a.loadLoginSession(site), 'load_login_session', { siteUrl: site }],
  ['saveLoginSession', (a) => a.saveLoginSession(site, { ...account, username: undefined }), 'save_login_session', { siteUrl: site, account }],
  ['clearLoginSession', (a) => a.clearLoginSession(), 'clear_login_session', {}],
  [
    'sendVerificationCode',
    (a) => a.sendVerificationCode({ siteUrl: site, loginMethod: 'email', identifier: 'a@b.cn', countryCode: undefined }),
    'send_verification_code',
    { options: { siteUrl: site, loginMethod: 'email', identifier: 'a@b.cn' } },
  ],
  [
    'loginWithVerificationCode',
    (a) =>
      a.loginWithVerificationCode({ siteUrl: site, loginMethod: 'phone', identifier: '13800000000', countryCode: '86', verifyCode: '1234' }),
    'login_with_verification_code',
    { options: { siteUrl: site, loginMethod: 'phone', identifier: '13800000000', countryCode: '86', verifyCode: '1234' } },
  ],
  ['loginWithGoogle', (a) => a.loginWithGoogle(site, ''), 'login_with_velto_router', { siteUrl: site, authProvider: 'google' }],
  ['loginWithGoogle', (a) => a.loginWithGoogle(site, 'AB12'), 'login_with_velto_router', { siteUrl: site, authProvider: 'google', inviteCode: 'AB12' }],
  ['login', (a) => a.login(site), 'login_with_velto_router', { siteUrl: site }],
  ['getWalletBalance', (a) => a.getWalletBalance({ siteUrl: site, apiKey: 'k' }), 'get_wallet_balance', { options: { siteUrl: site, apiKey: 'k' } }],
  ['getUserProfile', (a) => a.getUserProfile({ siteUrl: site, authToken: 't' }), 'get_user_profile', { options: { siteUrl: site, authToken: 't' } }],
  ['getModelDiscounts', (a) => a.getModelDiscounts({ siteUrl: site, apiKey: 'k' }), 'get_model_discounts', { options: { siteUrl: site, apiKey: 'k' } }],
  [
    'openSitePage',
    (a) => a.openSitePage({ siteUrl: site, path: '/share', authToken: undefined, userId: 'u1', username: 'u1' }),
    'open_site_page',
    { options: { siteUrl: site, path: '/share', userId: 'u1', username: 'u1' } },
  ],
  ['openExternalUrl', (a) => a.openExternalUrl('https://example.test/'), 'open_external_url', { url: 'https://example.test/' }],
  ['detectCodex', (a) => a.detectCodex(), 'detect_codex', {}],
  ['detectAgent', (a) => a.detectAgent('claude-cli'), 'detect_agent', { agentId: 'claude-cli' }],
  ['detectAgentEnvConflicts', (a) => a.detectAgentEnvConflicts('codex-cli'), 'detect_agent_env_conflicts', { agentId: 'codex-cli' }],
  ['openAgentInstall', (a) => a.openAgentInstall('claude-desktop'), 'open_agent_install', { agentId: 'claude-desktop' }],
  [
    'install',
    (a) => a.install({ agentId: 'codex-desktop', target: 'native', siteUrl: site, apiKey: 'k', model: 'gpt-5.5' }),
    'install_codex_config',
    { options: { agentId: 'codex-desktop', target: 'native', siteUrl: site, apiKey: 'k', model: 'gpt-5.5' } },
  ],
  [
    'smoke',
    (a) => a.smoke({ apiBaseUrl: 'https://api.veltorouter.com/v1', apiKey: 'k', model: 'gpt-5.5' }),
    'smoke_test',
    { options: { apiBaseUrl: 'https://api.veltorouter.com/v1', apiKey: 'k', model: 'gpt-5.5' } },
  ],
  ['restoreAgent', (a) => a.restoreAgent('claude-cli', 'native'), 'restore_agent_config', { agentId: 'claude-cli', target: 'native' }],
  ['relaunchAgent', (a) => a.relaunchAgent('codex-desktop'), 'relaunch_agent', { agentId: 'codex-desktop' }],
  ['localizeCodexZhCn', (a) => a.localizeCodexZhCn(), 'localize_codex_zh_cn', {}],
  ['restartApp', (a) => a.restartApp(), 'restart_app', {}],
  ['trackTelemetryEvent', (a) => a.trackTelemetryEvent(site, payload), 'track_telemetry_event', { siteUrl: site, payload }],
];

describe('coreApi', () => {
  it('has the 23 members of the command table', () => {
    expect(Object.keys(createCoreApi(createFakeCore().invoke))).toHaveLength(23);
    expect(new Set(table.map(([member]) => member)).size).toBe(23);
  });

  it.each(table)('%s calls its command with exactly its arguments', async (_, run, command, args) => {
    const core = createFakeCore();
    await run(createCoreApi(core.invoke));
    expect(core.calls).toEqual([{ name: command, args }]);
  });

  it('leaves absent arguments out of the call itself, not only out of its JSON', async () => {
    const seen: object[] = [];
    const api = createCoreApi(async (_name, args) => (seen.push(args ?? {}), null) as never);
    await api.loginWithGoogle(site);
    expect(Object.keys(seen[0]!)).toEqual(['siteUrl', 'authProvider']);
  });

  it('gives the account reads the session check and the other commands none', async () => {
    const core = createFakeCore({ get_wallet_balance: { fail: 'HTTP 401' }, detect_codex: { fail: 'HTTP 401' } });
    const api = createCoreApi(core.invoke);
    await expect(api.getWalletBalance({ siteUrl: site, apiKey: 'k' })).rejects.toBeInstanceOf(AuthSessionExpiredError);
    await expect(api.detectCodex()).rejects.toBe('HTTP 401');
  });
});

describe('accountOptions', () => {
  it.each([
    [null, null],
    [{ apiKey: '' }, null],
    [{ apiKey: 'k' }, { siteUrl: site, apiKey: 'k' }],
    [{ apiKey: '', authToken: 't' }, { siteUrl: site, authToken: 't', apiKey: '' }],
    [{ apiKey: 'k', authToken: 't', userId: 'u' }, { siteUrl: site, authToken: 't', apiKey: 'k' }],
  ])('%j gives %j', (acct, options) => {
    expect(accountOptions(site, acct)).toEqual(options);
  });
});
