// @vitest-environment jsdom
// One journey through the whole page as a user takes it (code login, connect an agent, refresh the
// wallet, log out), against the fake core: every telemetry payload the page sent on the way is read
// for the account's secrets.
import { act, cleanup, fireEvent, screen, waitFor, within } from '@testing-library/react';
import { afterEach, describe, expect, it } from 'vitest';
import type { AgentDetection } from './core/records';
import { renderPage } from './testing/renderPage';

afterEach(cleanup);

const apiKey = 'sk-velto-J0URNEYsecretKEY';
const authToken = 'auth-J0URNEY-token-9f8e7d';
const verifyCode = '864209';

const found = (agentId: string, installed: boolean): AgentDetection => ({
  platform: 'win32',
  agentId,
  agentName: agentId,
  available: installed,
  cliInstalled: installed,
  desktopInstalled: installed,
  configExists: false,
  configPath: `/home/u/${agentId}`,
  evidence: [],
});

describe('a journey through the page', () => {
  it('sends its events without the API key, the auth token or the verification code', async () => {
    const { core, clock } = renderPage({
      load_login_session: null,
      send_verification_code: { message: 'sent', expiresInSeconds: 60, verifyCode },
      login_with_verification_code: { apiKey, authToken, userId: 'u-9', username: '13800000000', keyId: 'k-9', billingMode: 'wallet' },
      save_login_session: null,
      get_wallet_balance: { balance: 20, currency: 'CNY' },
      get_user_profile: { userId: 'u-9', phone: '13800000000' },
      get_model_discounts: { claude: { hasData: false }, gpt: { hasData: true, latestPct: 35 }, gemini: { hasData: false } },
      detect_codex: {
        platform: 'win32',
        native: { available: true, cliInstalled: true, desktopInstalled: false, configExists: false, configPath: 'c', evidence: [] },
        wsl: { available: false, evidence: [] },
      },
      detect_agent: ({ agentId }: Record<string, unknown>) => found(agentId as string, agentId === 'codex-cli'),
      install_codex_config: { configPath: '/home/u/.codex/config.toml', apiBaseUrl: 'https://api.veltorouter.com/v1', envPersistence: [] },
      smoke_test: { ok: true, status: 200, message: '路由验证通过。' },
    });
    await waitFor(() => expect(document.querySelector('[data-view="login"]')).not.toBeNull());

    fireEvent.change(screen.getByLabelText('手机号'), { target: { value: '13800000000' } });
    fireEvent.click(screen.getByRole('button', { name: '获取验证码' }));
    await waitFor(() => expect(core.events()).toContain('desktop.verification_code_sent'));
    fireEvent.change(screen.getByLabelText('验证码'), { target: { value: verifyCode } });
    fireEvent.change(screen.getByLabelText('邀请码（选填）'), { target: { value: 'AB12' } });
    fireEvent.click(screen.getByRole('button', { name: '登录 / 注册' }));
    await waitFor(() => expect(document.querySelector('[data-view="main"]')).not.toBeNull());
    await waitFor(() => expect(core.callsOf('detect_agent')).toHaveLength(4));

    const row = () => document.querySelector<HTMLElement>('[data-agent="codex-cli"]')!;
    await waitFor(() => expect(within(row()).getByRole('button', { name: '一键接入' })).toBeTruthy());
    fireEvent.click(within(row()).getByRole('button', { name: '一键接入' }));
    await screen.findByRole('dialog', { name: '接入成功' });
    fireEvent.click(screen.getByRole('button', { name: '我知道了' }));

    fireEvent.click(screen.getByRole('button', { name: '刷新余额' }));
    await waitFor(() => expect(core.events()).toContain('desktop.wallet_refresh_succeeded'));
    await act(async () => clock.advance(1000));

    fireEvent.click(screen.getByRole('button', { name: '账户菜单' }));
    fireEvent.click(await screen.findByText('退出账号'));
    await waitFor(() => expect(document.querySelector('[data-view="login"]')).not.toBeNull());

    const events = core.events();
    for (const name of [
      'desktop.app_started',
      'desktop.verification_code_requested',
      'auth.login_succeeded',
      'desktop.login_succeeded',
      'desktop.agent_detect_started',
      'desktop.agent_configure_started',
      'install.succeeded',
      'desktop.wallet_refresh_started',
      'desktop.logout_clicked',
    ])
      expect(events).toContain(name);
    for (const payload of core.payloads()) {
      const text = JSON.stringify(payload);
      for (const secret of [apiKey, authToken, verifyCode]) expect(text, payload.event as string).not.toContain(secret);
    }
  });
});
