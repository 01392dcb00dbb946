import { describe, expect, it } from 'vitest';
import { guardedStorage, storageKeys } from './storage';

function memoryStorage(fail: { get?: boolean; set?: boolean } = {}): Storage {
  const map = new Map<string, string>();
  return {
    get length() {
      return map.size;
    },
    clear: () => map.clear(),
    key: (i) => [...map.keys()][i] ?? null,
    getItem(key) {
      if (fail.get) throw new DOMException('denied', 'SecurityError');
      return map.get(key) ?? null;
    },
    setItem(key, value) {
      if (fail.set) throw new DOMException('full', 'QuotaExceededError');
      map.set(key, value);
    },
    removeItem: (key) => void map.delete(key),
  };
}

describe('guardedStorage', () => {
  it('reads back what it wrote', () => {
    const storage = guardedStorage(() => memoryStorage());
    const shared = memoryStorage();
    const same = guardedStorage(() => shared);
    expect(storage.read('k')).toBeNull();
    expect(same.write('k', 'v')).toBe(true);
    expect(same.read('k')).toBe('v');
  });

  it.each([
    ['a storage that cannot be reached', () => {
      throw new DOMException('denied', 'SecurityError');
    }],
    ['no storage at all', () => null],
    ['a storage whose reads and writes fail', () => memoryStorage({ get: true, set: true })],
  ])('counts %s as empty and ignores writes', (_, open) => {
    const storage = guardedStorage(open);
    expect(storage.write('k', 'v')).toBe(false);
    expect(storage.read('k')).toBeNull();
  });

  it('names the three keys', () => {
    expect(storageKeys.deviceId).toBe('rivuzezeded.telemetry.device_id');
    expect(storageKeys.inviteEngaged).toBe('rivuzezeded.invite.engaged');
    expect(storageKeys.updateDismissed('1.2.3')).toBe('rivuzezeded.update.dismissed.1.2.3');
  });
});
