// Keys of the service's demonstration accounts begin with this text; their wallet is not gated.
// It is never empty: every key begins with the empty text, so an empty prefix would open the gate
// for every account.
export const mockKeyPrefix = 'sk-velto-mock-';

export function isMockKey(apiKey: string, prefix: string = mockKeyPrefix): boolean {
  return prefix.length > 0 && apiKey.startsWith(prefix);
}
