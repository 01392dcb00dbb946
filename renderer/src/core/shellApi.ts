// The window shell's own operations as the page uses them.
import type { ReleaseHandle } from './records';
import { invoke as bridgeInvoke, shellOps, type Invoke } from './transport';

export function createShellApi(invoke: Invoke = bridgeInvoke) {
  return {
    startDragging: () => invoke<null>(shellOps.startDragging),
    // The clipboard's text, or null when it holds none.
    readClipboardText: () => invoke<string | null>(shellOps.readClipboardText),
    // null when the manifest offers no newer release.
    checkUpdate: () => invoke<ReleaseHandle | null>(shellOps.checkUpdate),
    downloadAndInstallUpdate: (rid: number) => invoke<null>(shellOps.downloadAndInstallUpdate, { rid }),
    closeRelease: (rid: number) => invoke<null>(shellOps.closeRelease, { rid }),
  };
}

export type ShellApi = ReturnType<typeof createShellApi>;
