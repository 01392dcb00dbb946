import { afterEach, describe, expect, it, vi } from 'vitest';
import { BAD_REPLY, BRIDGE_UNAVAILABLE, invoke, shellCommands, unwrapReply, type BridgeMessage } from './bridge';

function installHandler(reply: (message: BridgeMessage) => Promise<unknown>) {
  const postMessage = vi.fn(reply);
  vi.stubGlobal('window', { webkit: { messageHandlers: { velto: { postMessage } } } });
  return postMessage;
}

afterEach(() => {
  vi.unstubAllGlobals();
});

describe('unwrapReply', () => {
  it.each([
    ['{"ok":true,"value":{"a":[1,2]}}', { a: [1, 2] }],
    ['{"ok":true,"value":null}', null],
    ['{"ok":true}', null],
    ['{"ok":true,"value":"text"}', 'text'],
    ['{"ok":true,"value":0}', 0],
  ])('resolves %s with its value', (reply, value) => {
    expect(unwrapReply(reply)).toEqual(value);
  });

  it('throws the plain error text of a failure envelope', () => {
    let caught: unknown;
    try {
      unwrapReply('{"ok":false,"error":"Command nope not found"}');
    } catch (reason) {
      caught = reason;
    }
    expect(caught).toBe('Command nope not found');
  });

  it.each([[42], [null], ['not json'], ['[]'], ['{"ok":"yes"}'], ['{"ok":false}'], ['{"ok":false,"error":7}']])(
    'refuses the malformed reply %j',
    (reply) => {
      expect(() => unwrapReply(reply)).toThrow();
      try {
        unwrapReply(reply);
      } catch (reason) {
        expect(reason).toBe(BAD_REPLY);
      }
    },
  );
});

describe('invoke', () => {
  it('posts the command name and arguments and resolves with the value', async () => {
    const post = installHandler(async () => '{"ok":true,"value":{"siteUrl":"https://veltorouter.com"}}');
    await expect(invoke('load_login_session', { siteUrl: 'https://veltorouter.com' })).resolves.toEqual({
      siteUrl: 'https://veltorouter.com',
    });
    expect(post).toHaveBeenCalledWith({ cmd: 'load_login_session', args: { siteUrl: 'https://veltorouter.com' } });
  });

  it('sends an empty argument object when none is given', async () => {
    const post = installHandler(async () => '{"ok":true,"value":null}');
    await expect(invoke(shellCommands.startDragging)).resolves.toBeNull();
    expect(post).toHaveBeenCalledWith({ cmd: 'plugin:window|start_dragging', args: {} });
  });

  it('rejects with the error text as a string, not an Error', async () => {
    installHandler(async () => '{"ok":false,"error":"invalid args `siteUrl` for command `load_login_session`: missing"}');
    const reason = await invoke('load_login_session', {}).catch((r: unknown) => r);
    expect(reason).toBe('invalid args `siteUrl` for command `load_login_session`: missing');
  });

  it('turns a rejected post into its message text', async () => {
    installHandler(async () => {
      throw new Error('message handler failed');
    });
    await expect(invoke('x')).rejects.toBe('message handler failed');
  });

  it('rejects with a bridge text when the window has no handler', async () => {
    vi.stubGlobal('window', {});
    await expect(invoke('load_login_session')).rejects.toBe(BRIDGE_UNAVAILABLE);
  });

  it('names shell commands as plugin:<group>|<command>', () => {
    for (const name of Object.values(shellCommands)) expect(name).toMatch(/^plugin:[a-z-]+\|[a-z_]+$/);
  });
});
