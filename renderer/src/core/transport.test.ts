import { afterEach, describe, expect, it, vi } from 'vitest';
import { BRIDGE_UNAVAILABLE, invoke, shellOps } from './transport';

function installBridge(answer: (name: string, args: object) => Promise<unknown>) {
  const bridge = { invoke: vi.fn(answer) };
  vi.stubGlobal('window', { __velto: bridge });
  return bridge.invoke;
}

afterEach(() => {
  vi.unstubAllGlobals();
});

describe('invoke', () => {
  it('passes the name and arguments to the injected object and resolves with its value', async () => {
    const call = installBridge(async () => ({ apiKey: 'sk-velto-x' }));
    await expect(invoke('load_login_session', { siteUrl: 'https://veltorouter.com/' })).resolves.toEqual({ apiKey: 'sk-velto-x' });
    expect(call).toHaveBeenCalledWith('load_login_session', { siteUrl: 'https://veltorouter.com/' });
  });

  it('sends an empty argument object when none is given', async () => {
    const call = installBridge(async () => null);
    await invoke(shellOps.startDragging);
    expect(call).toHaveBeenCalledWith('window.start_dragging', {});
  });

  it.each([
    ['a text as it is', 'Command nope not found', 'Command nope not found'],
    ["an Error's message", new Error('Error: handler failed'), 'Error: handler failed'],
    ['anything else as JSON', { code: 7 }, '{"code":7}'],
  ])('rejects with a plain text: %s', async (_, reason, text) => {
    installBridge(async () => {
      throw reason;
    });
    await expect(invoke('x')).rejects.toBe(text);
  });

  it('rejects with a bridge text outside the program', async () => {
    vi.stubGlobal('window', {});
    await expect(invoke('load_login_session')).rejects.toBe(BRIDGE_UNAVAILABLE);
  });

  it("names the shell's operations in the project's dotted form", () => {
    for (const name of Object.values(shellOps)) expect(name).toMatch(/^[a-z]+\.[a-z_]+$/);
  });
});
