// The right half of the login screen: code login by phone or e-mail, the invite code, Google.
import type { KeyboardEvent } from 'react';
import { pictures } from '../assets/pictures';
import { PageBanner } from '../frame/Banner';
import { useAppState, useFrame } from '../frame/FrameContext';
import { useParts } from '../page';
import { GoogleMark } from './GoogleMark';
import { isIdentifierValid, isPhoneNumber } from './identifier';
import { currentCode, currentCountdown } from './loginState';

const hints = {
  phone: '使用手机号验证码登录，未注册的手机号将自动创建账号。',
  email: '使用邮箱验证码登录，未注册的邮箱将自动创建账号。',
} as const;

export function LoginForm() {
  const state = useAppState();
  const frame = useFrame();
  const flows = useParts().login;
  const form = state.login;
  const busy = state.frame.busy;
  const dispatch = frame.dispatch;
  const edit = (action: Parameters<typeof dispatch>[0]) => {
    dispatch(action);
    frame.clearBanner();
  };
  const submitOnEnter = (event: KeyboardEvent<HTMLInputElement>) => {
    if (event.key !== 'Enter') return;
    event.preventDefault();
    void flows.submit();
  };

  const countdown = currentCountdown(form);
  const sending = form.sendingMethod !== null;
  const sendDisabled = busy || sending || countdown > 0 || !isIdentifierValid(form.mode, form.phone, form.email);
  const sendLabel = sending ? '发送中' : countdown > 0 ? `${countdown}s` : '获取验证码';
  const phoneFormatWrong = form.mode === 'phone' && form.phoneTouched && form.phone !== '' && !isPhoneNumber(form.phone);

  return (
    // Not a <form>: Enter submits from the code and invite fields only, not from the identifier.
    <div className="login-form">
      <h2 className="login-title">登录 / 注册</h2>
      <p className="login-hint">{hints[form.mode]}</p>

      {/* The phone and code fields have no maxLength: a pasted "138-0013-8000" would be cut before its
          hyphens are dropped. The edit rules keep at most 11 and 6 digits. */}
      {form.mode === 'phone' ? (
        <div className="login-field">
          <label className="login-label" htmlFor="login-phone">
            手机号
          </label>
          <span className="login-input">
            <input
              id="login-phone"
              type="tel"
              inputMode="numeric"
              autoComplete="tel"
              placeholder="请输入手机号"
              value={form.phone}
              disabled={busy}
              aria-invalid={phoneFormatWrong || undefined}
              onChange={(event) => edit({ type: 'login/phone', text: event.target.value })}
              onBlur={() => dispatch({ type: 'login/phoneLeft' })}
            />
          </span>
          {phoneFormatWrong && <span className="login-field-error">手机号格式不正确，请输入 11 位大陆手机号</span>}
        </div>
      ) : (
        <div className="login-field">
          <label className="login-label" htmlFor="login-email">
            邮箱
          </label>
          <span className="login-input">
            <input
              id="login-email"
              type="email"
              autoComplete="email"
              placeholder="请输入邮箱"
              value={form.email}
              disabled={busy}
              onChange={(event) => edit({ type: 'login/email', text: event.target.value })}
            />
          </span>
        </div>
      )}

      <div className="login-field">
        <label className="login-label" htmlFor="login-code">
          验证码
        </label>
        <span className="login-input">
          <input
            id="login-code"
            type="text"
            inputMode="numeric"
            autoComplete="one-time-code"
            placeholder="请输入验证码"
            value={currentCode(form)}
            disabled={busy}
            onChange={(event) => edit({ type: 'login/code', text: event.target.value })}
            onKeyDown={submitOnEnter}
          />
          <button type="button" className="login-send" disabled={sendDisabled} onClick={() => void flows.sendCode()}>
            {sendLabel}
          </button>
        </span>
      </div>

      <div className="login-field">
        <label className="login-label" htmlFor="login-invite">
          <img className="login-gift" src={pictures.gift} alt="" width={16} height={16} />
          邀请码（选填）
        </label>
        <span className="login-input">
          <input
            id="login-invite"
            type="text"
            autoComplete="off"
            spellCheck={false}
            placeholder={form.inviteAutoFilled ? '已自动填入' : '请输入邀请码'}
            maxLength={32}
            value={form.inviteCode}
            disabled={busy}
            onChange={(event) => edit({ type: 'login/invite', text: event.target.value })}
            onKeyDown={submitOnEnter}
          />
        </span>
      </div>

      <PageBanner banner={state.frame.banner} onClose={frame.clearBanner} />

      <button type="button" className="login-submit" disabled={busy} onClick={() => void flows.submit()}>
        {busy ? (
          <>
            <span className="spinner" aria-hidden="true" />
            正在登录
          </>
        ) : (
          '登录 / 注册'
        )}
      </button>

      <div className="login-divider">
        <span>其他方式登录</span>
      </div>
      <div className="login-alternatives">
        <button type="button" className="login-alt" disabled={busy} onClick={() => void flows.loginWithGoogle()}>
          <GoogleMark />
          Google
        </button>
        <button
          type="button"
          className="login-alt"
          disabled={busy}
          onClick={() => edit({ type: 'login/mode', mode: form.mode === 'phone' ? 'email' : 'phone' })}
        >
          {form.mode === 'phone' ? '邮箱' : '手机'}
        </button>
      </div>

      <footer className="login-footer">由 RivuzEzeded 驱动 · 企业级 Agentic LLM 统一网关</footer>
    </div>
  );
}
