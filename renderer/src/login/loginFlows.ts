// What the login screen's buttons do: send a code, sign in with it or through Google, and take an
// invite code from the clipboard. Each flow reads the form as it is when it runs.
import { TELEMETRY_CLIENT, telemetryUser } from '../core/telemetry';
import type { LoginResult } from '../core/records';
import type { Frame } from '../frame/frame';
import { isIdentifierValid, type LoginMode } from './identifier';
import { inviteCodeFromClipboard, sanitizeInviteCode } from './inviteCode';
import { currentCode, currentCountdown, currentIdentifier, type LoginFormState } from './loginState';

const MIN_CODE_LENGTH = 4;

const blockedIdentifier = {
  phone: { title: '手机号有误', text: '请输入正确的 11 位手机号。' },
  email: { title: '邮箱有误', text: '请输入正确的邮箱地址。' },
} as const;

const incompleteForm = {
  phone: '请输入手机号和收到的验证码。',
  email: '请输入邮箱和收到的验证码。',
} as const;

export interface LoginFlows {
  sendCode(): Promise<void>;
  submit(): Promise<void>;
  loginWithGoogle(): Promise<void>;
  fillInviteFromClipboard(): Promise<void>;
}

/** `refreshAccount` starts the wallet and profile reads for the new account. */
export function createLoginFlows(frame: Frame, refreshAccount: (account: LoginResult) => Promise<void>): LoginFlows {
  const form = (): LoginFormState => frame.getState().login;
  const inviteOf = (state: LoginFormState) => sanitizeInviteCode(state.inviteCode);
  const countryCodeOf = (mode: LoginMode) => (mode === 'phone' ? '86' : undefined);
  // The state's flags only change with the next dispatch; these also stop a second click that comes
  // before it.
  let sending = false;
  let loggingIn = false;

  const succeed = (account: LoginResult, method: LoginMode | 'google') => {
    const properties = {
      routerEnv: 'prod',
      method,
      billingMode: account.billingMode ?? null,
      hasKeyId: Boolean(account.keyId),
      hasInviteCode: inviteOf(form()) !== '',
    };
    frame.signIn(account);
    const user = telemetryUser(account);
    frame.sendTelemetry('auth.login_succeeded', user, { ...properties, source: TELEMETRY_CLIENT });
    frame.sendTelemetry('desktop.login_succeeded', user, properties);
    void frame.saveAccount(account);
    refreshAccount(account).catch(() => undefined);
  };

  const runLogin = async (method: LoginMode | 'google', hasInviteCode: boolean, call: () => Promise<LoginResult>) => {
    loggingIn = true;
    frame.setBusy(true);
    frame.clearBanner();
    frame.sendAppEvent('desktop.login_started', { method, hasInviteCode });
    try {
      succeed(await call(), method);
    } catch (failure) {
      const text = frame.friendlyErrorText(failure);
      frame.sendAppEvent('desktop.login_failed', { method, hasInviteCode, errorMessage: text });
      frame.showBanner({ kind: 'error', title: '登录失败', text });
    } finally {
      loggingIn = false;
      frame.setBusy(false);
    }
  };

  return {
    async sendCode() {
      const state = form();
      if (sending || state.sendingMethod !== null || currentCountdown(state) > 0) return;
      const method = state.mode;
      if (!isIdentifierValid(method, state.phone, state.email)) {
        frame.sendAppEvent('desktop.verification_code_blocked', { method, reason: 'invalid_identifier' });
        frame.showBanner({ kind: 'error', ...blockedIdentifier[method] });
        return;
      }
      const identifier = currentIdentifier(state);
      sending = true;
      frame.dispatch({ type: 'login/sendStarted', method });
      frame.clearBanner();
      frame.sendAppEvent('desktop.verification_code_requested', { method });
      try {
        await frame.core.sendVerificationCode({ siteUrl: frame.siteUrl, loginMethod: method, identifier, countryCode: countryCodeOf(method) });
        frame.dispatch({ type: 'login/sendFinished', method, sent: true });
        frame.sendAppEvent('desktop.verification_code_sent', { method });
        frame.showToast('验证码已发送');
      } catch (failure) {
        const text = frame.friendlyErrorText(failure);
        frame.dispatch({ type: 'login/sendFinished', method, sent: false });
        frame.sendAppEvent('desktop.verification_code_failed', { method, errorMessage: text });
        frame.showBanner({ kind: 'error', title: '发送失败', text });
      } finally {
        sending = false;
      }
    },

    async submit() {
      const state = form();
      if (loggingIn || frame.getState().frame.busy) return;
      const method = state.mode;
      const inviteCode = inviteOf(state);
      const hasInviteCode = inviteCode !== '';
      const code = currentCode(state).trim();
      if (!isIdentifierValid(method, state.phone, state.email) || code.length < MIN_CODE_LENGTH) {
        frame.sendAppEvent('desktop.login_blocked', { method, reason: 'incomplete_form', hasInviteCode });
        frame.showBanner({ kind: 'error', title: '请填写完整', text: incompleteForm[method] });
        return;
      }
      await runLogin(method, hasInviteCode, () =>
        frame.core.loginWithVerificationCode({
          siteUrl: frame.siteUrl,
          loginMethod: method,
          identifier: currentIdentifier(state),
          countryCode: countryCodeOf(method),
          verifyCode: code,
          inviteCode: inviteCode || undefined,
        }),
      );
    },

    async loginWithGoogle() {
      if (loggingIn || frame.getState().frame.busy) return;
      const inviteCode = inviteOf(form());
      await runLogin('google', inviteCode !== '', () => frame.core.loginWithGoogle(frame.siteUrl, inviteCode || undefined));
    },

    async fillInviteFromClipboard() {
      const state = frame.getState();
      if (state.frame.view !== 'login' || state.login.clipboardTried || state.login.inviteCode.trim() !== '') return;
      frame.dispatch({ type: 'login/clipboardTried' });
      let text: string | null;
      try {
        text = await frame.shell.readClipboardText();
      } catch {
        return;
      }
      const code = typeof text === 'string' ? inviteCodeFromClipboard(text) : null;
      if (code) frame.dispatch({ type: 'login/inviteFromClipboard', code });
    },
  };
}
