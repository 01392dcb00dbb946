// The page's client for the native side. A call posts {cmd, args} to the window's "velto" message
// handler; the reply is one envelope string, {"ok":true,"value":...} or {"ok":false,"error":"..."}.
// Callers get the value, or a rejection whose reason is the plain error text (a string), so that the
// page can map failure texts without unwrapping Error objects.

export interface BridgeMessage {
  cmd: string;
  args: Record<string, unknown>;
}

export interface BridgeHandler {
  postMessage(message: BridgeMessage): Promise<unknown>;
}

declare global {
  interface Window {
    webkit?: { messageHandlers?: { velto?: BridgeHandler } };
  }
}

// Shell commands are "plugin:<group>|<command>"; the application's own commands are plain names.
export const shellCommands = {
  startDragging: 'plugin:window|start_dragging',
  readClipboardText: 'plugin:clipboard-manager|read_text',
  checkUpdate: 'plugin:updater|check',
  downloadAndInstallUpdate: 'plugin:updater|download_and_install',
} as const;

export const BRIDGE_UNAVAILABLE = 'invoke failed: the ipc bridge of the window is not available';
export const BAD_REPLY = 'invoke failed: the ipc reply is not a valid envelope';

// The value of a reply envelope, or throws its error text.
export function unwrapReply(reply: unknown): unknown {
  if (typeof reply !== 'string') throw BAD_REPLY;
  let envelope: unknown;
  try {
    envelope = JSON.parse(reply);
  } catch {
    throw BAD_REPLY;
  }
  if (typeof envelope !== 'object' || envelope === null) throw BAD_REPLY;
  const { ok, value, error } = envelope as { ok?: unknown; value?: unknown; error?: unknown };
  if (ok === true) return value === undefined ? null : value;
  if (ok === false && typeof error === 'string') throw error;
  throw BAD_REPLY;
}

function handler(): BridgeHandler | undefined {
  if (typeof window === 'undefined') return undefined;
  return window.webkit?.messageHandlers?.velto;
}

function reasonText(reason: unknown): string {
  if (typeof reason === 'string') return reason;
  if (reason instanceof Error) return reason.message;
  return String(reason);
}

export async function invoke<T = unknown>(name: string, args: Record<string, unknown> = {}): Promise<T> {
  const target = handler();
  if (!target) throw BRIDGE_UNAVAILABLE;
  let reply: unknown;
  try {
    reply = await target.postMessage({ cmd: name, args });
  } catch (reason) {
    // The native side answers with envelopes; a rejection here is the bridge's own failure.
    throw reasonText(reason);
  }
  return unwrapReply(reply) as T;
}
