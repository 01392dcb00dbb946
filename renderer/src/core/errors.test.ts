import { describe, expect, it } from 'vitest';
import { AuthSessionExpiredError, failureText, friendlyErrorText } from './errors';

const bridge = '无法连接应用服务，请在 Velto 客户端内操作，或重启应用后重试。';
const code = '验证码错误或已过期，请重新获取验证码后再试。';
const auth = '登录验证未通过，请检查手机号和验证码后重试。';
const rate = '操作过于频繁，请稍后再试。';
const timeout = '请求超时，请检查网络后重试。';
const network = '网络连接异常，请检查网络后重试。';
const denied = '没有足够的权限完成操作，请检查系统权限设置。';

describe('friendlyErrorText', () => {
  it.each([
    ['invoke failed: the ipc bridge of the window is not available', bridge],
    ['IPC channel closed', bridge],
    ['window.__velto is undefined', bridge],
    ['Invalid verification code', code],
    ['verifyCode expired', code],
    ['VERIFY CODE wrong', code],
    ['HTTP 401 from /api/user', auth],
    ['Unauthorized', auth],
    ['HTTP 429', rate],
    ['Too Many Requests', rate],
    ['rate limit reached', rate],
    ['ratelimit', rate],
    ['Command timed out: powershell.exe', timeout],
    ['connect Timeout', timeout],
    ['NetworkError when attempting to fetch resource', network],
    ['Failed to fetch', network],
    ['connection refused', network],
    ['DNS lookup failed', network],
    ['Access is denied', denied],
    ['Permission needed', denied],
    // The first rule that matches wins.
    ['HTTP 401 after timeout', auth],
    ['invoke timed out', bridge],
    ['verification code: 401', code],
  ])('maps %j', (text, message) => {
    expect(friendlyErrorText(text)).toBe(message);
    expect(friendlyErrorText(new Error(text))).toBe(message);
  });

  it.each([
    '登录态已失效，请重新登录后再试。',
    'Unsupported agent: hermes',
    'verification-code mismatch',
    'rate-limit',
    '',
  ])('keeps %j as it is', (text) => {
    expect(friendlyErrorText(text)).toBe(text);
  });

  it('reads anything else in its JSON form', () => {
    expect(friendlyErrorText({ status: 429 })).toBe(rate);
    expect(friendlyErrorText(42)).toBe('42');
    expect(failureText(null)).toBe('null');
    expect(failureText(undefined)).toBe('undefined');
  });
});

describe('AuthSessionExpiredError', () => {
  it('is an Error with its fixed message', () => {
    const error = new AuthSessionExpiredError();
    expect(error).toBeInstanceOf(Error);
    expect(error.name).toBe('AuthSessionExpiredError');
    expect(error.message).toBe('登录已过期，请重新登录。');
  });
});
