// @vitest-environment jsdom
// The shell's injected bridge object and its relay (JavaScript kept in a C++ header), run in jsdom
// over a stand-in for WebKit's message handler. Both worlds share one window here; in the program
// the relay and the handler live in a world of their own.
import { readFileSync } from 'node:fs';
import { resolve } from 'node:path';
import { beforeAll, beforeEach, describe, expect, it } from 'vitest';

// Tests run from renderer/ (jsdom gives import.meta.url no file address). The bridge object is
// shared by both shells; the relay is the Linux shell's own.
const headers = ['../src/platform/page_bridge_script.hpp', '../src/platform/linux/page_bridge_scripts.hpp']
  .map((file) => readFileSync(resolve(process.cwd(), file), 'utf8'))
  .join('\n');

function script(name: string): string {
  const match = new RegExp(`${name} = R"js\\(([\\s\\S]*?)\\)js";`).exec(headers);
  if (!match?.[1]) throw new Error(`${name} is not in the header`);
  return match[1];
}

type Posted = { cmd: unknown; args?: unknown; bytes?: boolean };
type Bridge = { invoke(name: unknown, args?: unknown): Promise<unknown> };

let posted: Posted[];
let reply: (message: Posted) => Promise<unknown>;

// The scripts run once, as at document start; each test sets its own replies.
beforeAll(() => {
  (window as unknown as { webkit: unknown }).webkit = {
    messageHandlers: {
      velto: {
        postMessage: (message: Posted) => {
          posted.push(message);
          return reply(message);
        },
      },
    },
  };
  new Function(script('kBridgeRelayScript'))();
  new Function(script('kPageBridgeScript'))();
});

beforeEach(() => {
  posted = [];
  reply = async () => '{"ok":true,"value":null}';
});

const bridge = () => (window as unknown as { __velto: Bridge }).__velto;

describe('the injected bridge object', () => {
  it('posts the name and arguments and resolves with the value of the envelope', async () => {
    reply = async () => '{"ok":true,"value":{"apiKey":"sk-velto-x","n":[1,2]}}';
    await expect(bridge().invoke('load_login_session', { siteUrl: 'https://veltorouter.com/' })).resolves.toEqual({
      apiKey: 'sk-velto-x',
      n: [1, 2],
    });
    expect(posted).toEqual([{ cmd: 'load_login_session', args: { siteUrl: 'https://veltorouter.com/' } }]);
  });

  it.each([
    ['a failure envelope', async () => '{"ok":false,"error":"Command nope not found"}', 'Command nope not found'],
    ['a reply that is not an envelope', async () => '{"ok":"yes"}', 'invoke failed: the ipc reply is not a valid envelope'],
    ['a reply that is not JSON', async () => 'nope', 'invoke failed: the ipc reply is not a valid envelope'],
    ['a rejected post', async () => Promise.reject(new Error('handler gone')), 'handler gone'],
  ])('rejects with a plain text for %s', async (_, answer, text) => {
    reply = answer;
    await expect(bridge().invoke('x', {})).rejects.toBe(text);
  });

  it('resolves an envelope without a value with null, and sends {} for absent arguments', async () => {
    reply = async () => '{"ok":true}';
    await expect(bridge().invoke('clear_login_session')).resolves.toBeNull();
    expect(posted[0]!.args).toEqual({});
  });

  it('answers overlapping calls each with its own reply', async () => {
    reply = (message) =>
      new Promise((resolve) =>
        setTimeout(() => resolve(JSON.stringify({ ok: true, value: message.cmd })), message.cmd === 'slow' ? 20 : 0),
      );
    const answers = await Promise.all(['slow', 'fast', 'middle'].map((name) => bridge().invoke(name, {})));
    expect(answers).toEqual(['slow', 'fast', 'middle']);
  });

  it('marks raw bytes for the handler, so the core can name them', async () => {
    await bridge().invoke('detect_agent', new Uint8Array([1, 2, 255]));
    await bridge().invoke('detect_agent', new ArrayBuffer(2));
    expect(posted).toEqual([
      { cmd: 'detect_agent', bytes: true },
      { cmd: 'detect_agent', bytes: true },
    ]);
  });

  it('refuses arguments that cannot be sent, without posting', async () => {
    await expect(bridge().invoke('x', { n: BigInt(1) })).rejects.toMatch(/^invoke failed: the arguments cannot be sent: /);
    expect(posted).toEqual([]);
  });

  it('cannot be replaced or changed by page scripts', () => {
    const first = bridge();
    expect(() => {
      'use strict';
      (window as unknown as { __velto: unknown }).__velto = { invoke: () => Promise.resolve('forged') };
    }).toThrow();
    expect(bridge()).toBe(first);
    expect(Object.isFrozen(first)).toBe(true);
  });
});
