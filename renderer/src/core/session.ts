// The session check around the account reads: a failure that says the service refused the
// credentials becomes AuthSessionExpiredError, which ends the session; any other passes unchanged.
import { AuthSessionExpiredError, failureText } from './errors';

const sessionRefused = /HTTP 401|\b401\b|unauthorized|invalid_bearer_token|missing_auth_credential|invalid bearer token/i;

export function isSessionRefusal(failure: unknown): boolean {
  return sessionRefused.test(failureText(failure));
}

export async function callWithSessionCheck<T>(call: () => Promise<T>): Promise<T> {
  try {
    return await call();
  } catch (failure) {
    if (isSessionRefusal(failure)) throw new AuthSessionExpiredError();
    throw failure;
  }
}
