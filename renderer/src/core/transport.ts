// The page's one way to the native side: the object that the shell injects before any page script.
// A call resolves with the command's value or rejects with its plain failure text (a string), so that
// failure texts can be mapped without unwrapping Error objects.

export interface InjectedBridge {
  invoke(name: string, args: object): Promise<unknown>;
}

declare global {
  interface Window {
    __velto?: InjectedBridge;
  }
}

// The window shell's own operations; the application's commands are plain snake_case names.
export const shellOps = {
  startDragging: 'window.start_dragging',
  readClipboardText: 'clipboard.read_text',
  checkUpdate: 'update.check',
  downloadAndInstallUpdate: 'update.download_and_install',
  closeRelease: 'resources.close',
} as const;

export const BRIDGE_UNAVAILABLE = 'invoke failed: the ipc bridge of the window is not available';

export type Invoke = <T = unknown>(name: string, args?: object) => Promise<T>;

// The plain text of a rejection: texts as they are, an Error's message, anything else as JSON.
export function rejectionText(reason: unknown): string {
  if (typeof reason === 'string') return reason;
  if (reason instanceof Error) return reason.message;
  try {
    return JSON.stringify(reason) ?? String(reason);
  } catch {
    return String(reason);
  }
}

function injectedBridge(): InjectedBridge | undefined {
  if (typeof window === 'undefined') return undefined;
  return window.__velto;
}

export async function invoke<T = unknown>(name: string, args: object = {}): Promise<T> {
  const bridge = injectedBridge();
  if (!bridge) throw BRIDGE_UNAVAILABLE;
  try {
    return (await bridge.invoke(name, args)) as T;
  } catch (reason) {
    throw rejectionText(reason);
  }
}
