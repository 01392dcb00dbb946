// @vitest-environment jsdom
import { act, cleanup, render, screen, waitFor } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { useRef } from 'react';
import { afterEach, beforeAll, describe, expect, it, vi } from 'vitest';
import { App } from '../App';
import type { LoginResult } from '../core/records';
import type { PageStorage } from '../core/storage';
import type { Clock } from '../frame/clock';
import { createFrame, type Frame } from '../frame/frame';
import { FrameContext, useAppState } from '../frame/FrameContext';
import { createAppStore } from '../frame/store';
import { Toast } from '../frame/Toast';
import { LoginView } from '../frame/Views';
import { PartsContext, type Parts, type PartsLink } from '../page';
import { createFakeCore, type FakeAnswer } from '../testing/fakeCore';
import { LoginScreen } from './LoginScreen';
import { useLoginPart } from './useLogin';

const account: LoginResult = { apiKey: 'sk-velto-abcdef123', authToken: 'tok', userId: 'u1', username: 'ann', keyId: 'k1', billingMode: 'wallet_payg' };

// Timers that run only when the test moves time on.
function manualClock() {
  let now = 0;
  let next = 1;
  const timers = new Map<number, { at: number; run: () => void }>();
  const clock: Clock & { advance(ms: number): void } = {
    now: () => new Date(now),
    setTimeout(run, ms) {
      timers.set(next, { at: now + ms, run });
      return next++;
    },
    clearTimeout: (handle) => void timers.delete(handle as number),
    advance(ms) {
      const end = now + ms;
      for (;;) {
        const due = [...timers.entries()].filter(([, t]) => t.at <= end).sort((a, b) => a[1].at - b[1].at)[0];
        if (!due) break;
        timers.delete(due[0]);
        now = due[1].at;
        due[1].run();
      }
      now = end;
    },
  };
  return clock;
}

const memoryStorage = (): PageStorage => {
  const values = new Map<string, string>();
  return { read: (key) => values.get(key) ?? null, write: (key, value) => (values.set(key, value), true) };
};

// The login view with the real login part; the other parts are left out (the header's account
// refresh is a spy), and the view stays mounted after a login so the test can follow the state.
function LoginHarness({ frame, refreshAccountData }: { frame: Frame; refreshAccountData: () => Promise<void> }) {
  const state = useAppState();
  const link = useRef<Parts>(null as unknown as Parts) as PartsLink & { current: Parts };
  const login = useLoginPart(frame, link);
  link.current = { login, header: { refreshAccountData } } as unknown as Parts;
  return (
    <PartsContext.Provider value={link}>
      <LoginView>
        <LoginScreen />
      </LoginView>
      <Toast toast={state.frame.toast} clock={frame.clock} onExpire={(id) => frame.dispatch({ type: 'frame/toastExpired', id })} />
    </PartsContext.Provider>
  );
}

function renderLogin(answers: Record<string, FakeAnswer> = {}, held: string[] = []) {
  const core = createFakeCore({ 'clipboard.read_text': '', ...answers });
  held.forEach((name) => core.hold(name));
  const clock = manualClock();
  const store = createAppStore();
  const frame = createFrame(store, { invoke: core.invoke, clock, storage: memoryStorage() });
  const refreshAccountData = vi.fn(async () => undefined);
  render(
    <FrameContext.Provider value={frame}>
      <LoginHarness frame={frame} refreshAccountData={refreshAccountData} />
    </FrameContext.Provider>,
  );
  const user = userEvent.setup({ advanceTimers: (ms) => clock.advance(ms) });
  return { core, clock, store, frame, user, refreshAccountData };
}

const phoneField = () => screen.getByLabelText('手机号') as HTMLInputElement;
const codeField = () => screen.getByLabelText('验证码') as HTMLInputElement;
const inviteField = () => screen.getByLabelText('邀请码（选填）') as HTMLInputElement;
const sendButton = () => screen.getByRole('button', { name: /获取验证码|发送中|\d+s/ });
const submitButton = () => screen.getByRole('button', { name: /登录 \/ 注册|正在登录/ });
const isDisabled = (element: HTMLElement) => (element as HTMLButtonElement | HTMLInputElement).disabled;
const propertiesOf = (core: ReturnType<typeof createFakeCore>, event: string) =>
  core.payloads().filter((p) => p.event === event).map((p) => p.properties as Record<string, unknown>);

afterEach(cleanup);
// The hero holds its settled frame (as under reduced motion), so the flows do not share the
// script thread with 60 renders a second; typing through user-event is slow enough under load.
beforeAll(() => {
  window.matchMedia = ((query: string) => ({
    matches: query.includes('prefers-reduced-motion'),
    media: query,
    addEventListener: () => undefined,
    removeEventListener: () => undefined,
  })) as unknown as typeof window.matchMedia;
});
vi.setConfig({ testTimeout: 20_000 });

describe('sending a code', () => {
  it('sends to the phone number, counts 60 s down and keeps the e-mail countdown apart', async () => {
    const { core, clock, user } = renderLogin();
    expect(isDisabled(sendButton())).toBe(true);
    await user.type(phoneField(), '138-0013 8000');
    expect(phoneField().value).toBe('13800138000');
    await user.click(sendButton());
    await waitFor(() => expect(sendButton().textContent).toBe('60s'));
    expect(core.callsOf('send_verification_code')[0]!.args).toEqual({
      options: { siteUrl: 'https://veltorouter.com/', loginMethod: 'phone', identifier: '13800138000', countryCode: '86' },
    });
    expect(core.events()).toEqual(expect.arrayContaining(['desktop.verification_code_requested', 'desktop.verification_code_sent']));
    expect(screen.getByText('验证码已发送')).toBeTruthy();

    act(() => clock.advance(3000));
    expect(sendButton().textContent).toBe('57s');
    expect(isDisabled(sendButton())).toBe(true);

    // the e-mail mode has its own countdown at 0, and both run down together
    await user.click(screen.getByRole('button', { name: '邮箱' }));
    expect(sendButton().textContent).toBe('获取验证码');
    await user.type(screen.getByLabelText('邮箱'), ' a@b.co ');
    await user.click(sendButton());
    await waitFor(() => expect(sendButton().textContent).toBe('60s'));
    expect(core.callsOf('send_verification_code')[1]!.args).toEqual({
      options: { siteUrl: 'https://veltorouter.com/', loginMethod: 'email', identifier: 'a@b.co' },
    });
    act(() => clock.advance(10_000));
    expect(sendButton().textContent).toBe('50s');
    await user.click(screen.getByRole('button', { name: '手机' }));
    expect(sendButton().textContent).toBe('47s');
    act(() => clock.advance(47_000));
    expect(sendButton().textContent).toBe('获取验证码');
    expect(isDisabled(sendButton())).toBe(false);
  });

  it('reads "发送中" while the send runs and ignores a second click', async () => {
    const { core, user } = renderLogin();
    core.hold('send_verification_code');
    await user.type(phoneField(), '13800138000');
    await user.click(sendButton());
    expect(sendButton().textContent).toBe('发送中');
    expect(isDisabled(sendButton())).toBe(true);
    await user.click(sendButton());
    expect(core.callsOf('send_verification_code')).toHaveLength(1);
    await act(async () => core.held('send_verification_code')[0]!.resolve({ message: 'ok', expiresInSeconds: 300 }));
    expect(sendButton().textContent).toBe('60s');
  });

  it('shows the mapped failure and lets the code be asked for again at once', async () => {
    const { core, user } = renderLogin({ send_verification_code: { fail: 'Send SMS code failed with HTTP 429: slow down' } });
    await user.type(phoneField(), '13800138000');
    await user.click(sendButton());
    const alert = await screen.findByRole('alert');
    expect(alert.textContent).toContain('发送失败');
    expect(alert.textContent).toContain('操作过于频繁，请稍后再试。');
    expect(sendButton().textContent).toBe('获取验证码');
    expect(isDisabled(sendButton())).toBe(false);
    expect(propertiesOf(core, 'desktop.verification_code_failed')[0]).toMatchObject({ method: 'phone', errorMessage: '操作过于频繁，请稍后再试。' });
    // an edit clears the banner
    await user.type(codeField(), '1');
    expect(screen.queryByRole('alert')).toBeNull();
  });

  it('shows the format line for a number whose second digit is 2 once the field is left', async () => {
    const { user } = renderLogin();
    await user.type(phoneField(), '12800138000');
    expect(screen.queryByText('手机号格式不正确，请输入 11 位大陆手机号')).toBeNull();
    await user.tab();
    expect(screen.getByText('手机号格式不正确，请输入 11 位大陆手机号')).toBeTruthy();
    expect(isDisabled(sendButton())).toBe(true);
    await user.type(phoneField(), '{backspace}');
    expect(screen.queryByText('手机号格式不正确，请输入 11 位大陆手机号')).toBeNull();
    // a pasted number keeps all its digits
    await user.clear(phoneField());
    await user.paste('138-0013-8000');
    expect(phoneField().value).toBe('13800138000');
  });
});

describe('signing in with a code', () => {
  it('blocks a code of 3 digits with "请填写完整" and sends no login', async () => {
    const { core, user } = renderLogin();
    await user.type(phoneField(), '13800138000');
    await user.type(codeField(), '123{Enter}');
    const alert = await screen.findByRole('alert');
    expect(alert.textContent).toContain('请填写完整');
    expect(alert.textContent).toContain('请输入手机号和收到的验证码。');
    expect(core.callsOf('login_with_verification_code')).toHaveLength(0);
    expect(propertiesOf(core, 'desktop.login_blocked')[0]).toMatchObject({ method: 'phone', reason: 'incomplete_form', hasInviteCode: false });
  });

  it('submits 4 digits, stays busy meanwhile, then saves the account and opens the main view', async () => {
    const { core, store, user, refreshAccountData } = renderLogin();
    core.hold('login_with_verification_code');
    await user.type(phoneField(), '13800138000');
    await user.type(inviteField(), 'AB 12.cd');
    expect(inviteField().value).toBe('AB12cd');
    await user.type(codeField(), '1234');
    await user.click(submitButton());
    expect(submitButton().textContent).toBe('正在登录');
    expect(isDisabled(submitButton())).toBe(true);
    expect(isDisabled(phoneField())).toBe(true);
    expect(isDisabled(screen.getByRole('button', { name: 'Google' }))).toBe(true);
    expect(core.callsOf('login_with_verification_code')[0]!.args).toEqual({
      options: {
        siteUrl: 'https://veltorouter.com/',
        loginMethod: 'phone',
        identifier: '13800138000',
        countryCode: '86',
        verifyCode: '1234',
        inviteCode: 'AB12cd',
      },
    });
    await act(async () => core.held('login_with_verification_code')[0]!.resolve(account));
    expect(store.getState().frame.view).toBe('main');
    expect(store.getState().frame.account).toEqual(account);
    expect(store.getState().frame.busy).toBe(false);
    await waitFor(() => expect(core.callsOf('save_login_session')).toHaveLength(1));
    expect(core.callsOf('save_login_session')[0]!.args).toEqual({ siteUrl: 'https://veltorouter.com/', account });
    const succeeded = core.payloads().find((p) => p.event === 'auth.login_succeeded')!;
    expect(succeeded.user).toMatchObject({ userId: 'u1', authState: 'authenticated', subscriptionType: 'wallet_payg' });
    expect(succeeded.properties).toEqual({
      routerEnv: 'prod',
      method: 'phone',
      billingMode: 'wallet_payg',
      hasKeyId: true,
      hasInviteCode: true,
      source: 'zovadezadez-edizuzo',
    });
    expect(propertiesOf(core, 'desktop.login_succeeded')[0]).toEqual({
      routerEnv: 'prod',
      method: 'phone',
      billingMode: 'wallet_payg',
      hasKeyId: true,
      hasInviteCode: true,
    });
    expect(core.events().indexOf('auth.login_succeeded')).toBeLessThan(core.events().indexOf('desktop.login_succeeded'));
    expect(refreshAccountData).toHaveBeenCalledWith(account);
  });

  it('signs in by e-mail without a country code or invite code', async () => {
    const { core, store, user } = renderLogin({ login_with_verification_code: account });
    await user.click(screen.getByRole('button', { name: '邮箱' }));
    await user.type(screen.getByLabelText('邮箱'), 'a@b.co');
    await user.type(codeField(), '654321{Enter}');
    await waitFor(() => expect(store.getState().frame.view).toBe('main'));
    expect(core.callsOf('login_with_verification_code')[0]!.args).toEqual({
      options: { siteUrl: 'https://veltorouter.com/', loginMethod: 'email', identifier: 'a@b.co', verifyCode: '654321' },
    });
  });

  it('keeps the form after a failed login and shows the mapped text', async () => {
    const { core, store, user } = renderLogin({ login_with_verification_code: { fail: 'Verification code login failed with HTTP 400: bad verify code' } });
    await user.type(phoneField(), '13800138000');
    await user.type(codeField(), '1234{Enter}');
    const alert = await screen.findByRole('alert');
    expect(alert.textContent).toContain('登录失败');
    expect(alert.textContent).toContain('验证码错误或已过期，请重新获取验证码后再试。');
    expect(store.getState().frame.view).toBe('login');
    expect(store.getState().frame.busy).toBe(false);
    expect(codeField().value).toBe('1234');
    expect(propertiesOf(core, 'desktop.login_failed')[0]).toMatchObject({ method: 'phone', hasInviteCode: false });
    expect(core.callsOf('save_login_session')).toHaveLength(0);
  });
});

describe('Google login', () => {
  it('leaves inviteCode out when the field is empty', async () => {
    const { core, store, user } = renderLogin({ login_with_velto_router: account });
    await user.click(screen.getByRole('button', { name: 'Google' }));
    await waitFor(() => expect(store.getState().frame.view).toBe('main'));
    expect(core.callsOf('login_with_velto_router')[0]!.args).toEqual({ siteUrl: 'https://veltorouter.com/', authProvider: 'google' });
    expect(propertiesOf(core, 'desktop.login_started')[0]).toMatchObject({ method: 'google', hasInviteCode: false });
    expect(propertiesOf(core, 'desktop.login_succeeded')[0]).toMatchObject({ method: 'google' });
  });

  it('passes the invite code and reports a failure', async () => {
    const { core, store, user } = renderLogin({ login_with_velto_router: { fail: 'Timed out waiting for browser login callback.' } });
    await user.type(inviteField(), 'TEAM42');
    await user.click(screen.getByRole('button', { name: 'Google' }));
    const alert = await screen.findByRole('alert');
    expect(alert.textContent).toContain('请求超时，请检查网络后重试。');
    expect(core.callsOf('login_with_velto_router')[0]!.args).toEqual({
      siteUrl: 'https://veltorouter.com/',
      authProvider: 'google',
      inviteCode: 'TEAM42',
    });
    expect(store.getState().frame.view).toBe('login');
  });
});

describe('invite code from the clipboard', () => {
  it('fills a code found in a copied address once, and marks it as filled', async () => {
    const { core } = renderLogin({ 'clipboard.read_text': 'https://veltorouter.com/signup?ref=AB12' });
    await waitFor(() => expect(inviteField().value).toBe('AB12'));
    expect(inviteField().placeholder).toBe('已自动填入');
    expect(core.callsOf('clipboard.read_text')).toHaveLength(1);
  });

  it('lets a code typed while the clipboard was read win, and reads again only after a user logout', async () => {
    const { core, frame, user } = renderLogin({}, ['clipboard.read_text']);
    await waitFor(() => expect(core.callsOf('clipboard.read_text')).toHaveLength(1));
    await user.type(inviteField(), 'MINE1');
    await act(async () => core.held('clipboard.read_text')[0]!.resolve('邀请码：ABCD-1234'));
    expect(inviteField().value).toBe('MINE1');
    expect(inviteField().placeholder).toBe('请输入邀请码');
    // emptying the field does not read again
    await user.clear(inviteField());
    expect(core.callsOf('clipboard.read_text')).toHaveLength(1);

    core.release('clipboard.read_text');
    core.answer('clipboard.read_text', '邀请码：ABCD-1234');
    act(() => frame.logout());
    await waitFor(() => expect(inviteField().value).toBe('ABCD-1234'));
    expect(core.callsOf('clipboard.read_text')).toHaveLength(2);
  });

  it.each([
    ['a broken escape', 'https://x.test/?code=%E0%A4%A'],
    ['two letters', 'ab'],
    ['a failed read', { fail: 'clipboard unavailable' }],
  ])('leaves the field empty without a message for %s', async (_name, answer) => {
    const { core } = renderLogin({ 'clipboard.read_text': answer });
    await waitFor(() => expect(core.callsOf('clipboard.read_text')).toHaveLength(1));
    await act(async () => undefined);
    expect(inviteField().value).toBe('');
    expect(screen.queryByRole('alert')).toBeNull();
  });
});

describe('in the page', () => {
  it('a code login lands in the main view', async () => {
    const core = createFakeCore({ 'clipboard.read_text': null, login_with_verification_code: account });
    const clock = manualClock();
    const { container } = render(<App deps={{ invoke: core.invoke, clock, storage: memoryStorage() }} />);
    const user = userEvent.setup({ advanceTimers: (ms) => clock.advance(ms) });
    expect(container.querySelector('[data-view="login"]')).not.toBeNull();
    await user.type(phoneField(), '13800138000');
    await user.type(codeField(), '1234{Enter}');
    await waitFor(() => expect(container.querySelector('[data-view="main"]')).not.toBeNull());
    expect(core.callsOf('save_login_session')).toHaveLength(1);
  });
});
