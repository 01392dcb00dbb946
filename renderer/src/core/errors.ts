// Failure texts as the user reads them. The core answers every failure with one text; the page maps
// the technical ones to a few plain messages and shows every other text as it is.

export const SESSION_EXPIRED_MESSAGE = '登录已过期，请重新登录。';

// The failure of an account read whose session the service no longer accepts. Its message is never
// shown: it only ends the session.
export class AuthSessionExpiredError extends Error {
  constructor() {
    super(SESSION_EXPIRED_MESSAGE);
    this.name = 'AuthSessionExpiredError';
  }
}

// The text of any failure: an Error's message, a text as it is, anything else in its JSON form.
export function failureText(failure: unknown): string {
  if (failure instanceof Error) return failure.message;
  if (typeof failure === 'string') return failure;
  try {
    return JSON.stringify(failure) ?? String(failure);
  } catch {
    return String(failure);
  }
}

// The first rule whose pattern matches (ignoring case) gives the message.
const rules: ReadonlyArray<readonly [RegExp, string]> = [
  [/invoke|ipc|__velto/i, '无法连接应用服务，请在 Velto 客户端内操作，或重启应用后重试。'],
  [/(verification|verify) ?code/i, '验证码错误或已过期，请重新获取验证码后再试。'],
  [/401|unauthorized/i, '登录验证未通过，请检查手机号和验证码后重试。'],
  [/429|too many|rate ?limit/i, '操作过于频繁，请稍后再试。'],
  [/timeout|timed out/i, '请求超时，请检查网络后重试。'],
  [/network|fetch|connection|dns/i, '网络连接异常，请检查网络后重试。'],
  [/denied|permission/i, '没有足够的权限完成操作，请检查系统权限设置。'],
];

export function friendlyErrorText(failure: unknown): string {
  const text = failureText(failure);
  for (const [pattern, message] of rules) if (pattern.test(text)) return message;
  return text;
}
