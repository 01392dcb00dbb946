import type { SmokeResult } from './records';

// A route that answers "no balance" has reached the service with a valid key: that proves the route.
export function isInsufficientBalance(result: SmokeResult): boolean {
  if (result.errorType === 'insufficient_balance') return true;
  if (result.errorCode === 402 || result.status === 402) return true;
  const message = result.message ?? '';
  return message.toLowerCase().includes('insufficient balance') || message.includes('余额不足');
}

export function smokePassed(result: SmokeResult): boolean {
  return result.ok === true || isInsufficientBalance(result);
}
