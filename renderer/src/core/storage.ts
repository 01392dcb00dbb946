// The page's local storage. Every read and write is guarded: a storage that fails (or is missing)
// counts as empty, and a failing write is ignored.

export const storageKeys = {
  deviceId: 'rivuzezeded.telemetry.device_id',
  inviteEngaged: 'rivuzezeded.invite.engaged',
  updateDismissed: (version: string) => `rivuzezeded.update.dismissed.${version}`,
} as const;

export interface PageStorage {
  // The stored text, or null when there is none or the storage cannot be read.
  read(key: string): string | null;
  // Whether the text was stored.
  write(key: string, value: string): boolean;
}

// `open` is asked each time, so a storage that only fails now and then is treated call by call
// (reaching window.localStorage itself can throw).
export function guardedStorage(open: () => Storage | null | undefined): PageStorage {
  return {
    read(key) {
      try {
        const value = open()?.getItem(key);
        return typeof value === 'string' ? value : null;
      } catch {
        return null;
      }
    },
    write(key, value) {
      try {
        const storage = open();
        if (!storage) return false;
        storage.setItem(key, value);
        return true;
      } catch {
        return false;
      }
    },
  };
}

export function browserStorage(): PageStorage {
  return guardedStorage(() => (typeof window === 'undefined' ? null : window.localStorage));
}
