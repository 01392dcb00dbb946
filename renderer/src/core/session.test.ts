import { describe, expect, it } from 'vitest';
import { AuthSessionExpiredError } from './errors';
import { callWithSessionCheck, isSessionRefusal } from './session';

describe('isSessionRefusal', () => {
  it.each([
    ['HTTP 401', true],
    ['http 401: token expired', true],
    ['status 401', true],
    ['(401)', true],
    ['Unauthorized', true],
    ['invalid_bearer_token', true],
    ['MISSING_AUTH_CREDENTIAL', true],
    ['Invalid bearer token', true],
    ['code 4010', false],
    ['14012', false],
    ['x401', false],
    ['HTTP 403', false],
    ['登录态已失效，请重新登录后再试。', false],
  ])('%j: %s', (text, refused) => {
    expect(isSessionRefusal(text)).toBe(refused);
    expect(isSessionRefusal(new Error(text))).toBe(refused);
  });

  it('reads a failure that is neither an error nor a text in its JSON form', () => {
    expect(isSessionRefusal({ status: 401 })).toBe(true);
    expect(isSessionRefusal({ status: 500 })).toBe(false);
  });
});

describe('callWithSessionCheck', () => {
  it('passes the value through', async () => {
    await expect(callWithSessionCheck(async () => ({ balance: 1 }))).resolves.toEqual({ balance: 1 });
  });

  it('turns a refusal into AuthSessionExpiredError', async () => {
    await expect(callWithSessionCheck(() => Promise.reject('Wallet request failed: HTTP 401'))).rejects.toBeInstanceOf(
      AuthSessionExpiredError,
    );
  });

  it('passes any other failure unchanged', async () => {
    const failure = new Error('HTTP 500');
    await expect(callWithSessionCheck(() => Promise.reject(failure))).rejects.toBe(failure);
    await expect(callWithSessionCheck(() => Promise.reject('Failed to fetch'))).rejects.toBe('Failed to fetch');
  });
});
