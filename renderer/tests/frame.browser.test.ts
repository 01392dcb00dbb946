// The built page (dist-renderer) in a real browser: served with the program's content-security policy
// and a stand-in for the window's message handler, it renders the frame and shows the command's answer.
import { createHash } from 'node:crypto';
import { existsSync, readFileSync } from 'node:fs';
import { createServer, type Server } from 'node:http';
import type { AddressInfo } from 'node:net';
import { extname, join, normalize } from 'node:path';
import { fileURLToPath } from 'node:url';
import { chromium, type Browser } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';

const dist = fileURLToPath(new URL('../../dist-renderer', import.meta.url));
const types: Record<string, string> = {
  '.html': 'text/html; charset=utf-8',
  '.js': 'text/javascript; charset=utf-8',
  '.css': 'text/css; charset=utf-8',
  '.woff2': 'font/woff2',
  '.png': 'image/png',
  '.jpg': 'image/jpeg',
  '.svg': 'image/svg+xml',
};

let server: Server;
let browser: Browser;
let origin = '';
const violations: string[] = [];

function policy(): string {
  const html = readFileSync(join(dist, 'index.html'), 'utf8');
  const script = /src="\.\/(assets\/index-[^"]+\.js)"/.exec(html)?.[1];
  if (!script) throw new Error('index.html names no script');
  const hash = createHash('sha256').update(readFileSync(join(dist, script))).digest('base64');
  return (
    "default-src 'self'; img-src 'self' data: https://veltorouter.com; " +
    `script-src 'self' 'sha256-${hash}'; style-src 'self' 'unsafe-inline'; ` +
    "connect-src 'self' ipc: http://ipc.localhost https: http:"
  );
}

beforeAll(async () => {
  if (!existsSync(join(dist, 'index.html'))) throw new Error(`${dist} is missing: run npm run build first`);
  const csp = policy();
  server = createServer((request, response) => {
    const path = normalize(decodeURIComponent((request.url ?? '/').split('?')[0] ?? '/'));
    // The browser asks for a favicon on its own; the page has none and asks for none.
    if (path === '/favicon.ico') {
      response.writeHead(204).end();
      return;
    }
    const file = join(dist, path === '/' ? 'index.html' : path);
    if (!file.startsWith(dist) || !existsSync(file)) {
      response.writeHead(404).end();
      return;
    }
    response.writeHead(200, {
      'Content-Type': types[extname(file)] ?? 'application/octet-stream',
      'Content-Security-Policy': csp,
    });
    response.end(readFileSync(file));
  });
  await new Promise<void>((resolve) => server.listen(0, '127.0.0.1', resolve));
  origin = `http://127.0.0.1:${(server.address() as AddressInfo).port}`;
  browser = await chromium.launch({
    executablePath: process.env.CHROMIUM ?? '/usr/bin/chromium',
    args: ['--headless', '--no-sandbox', '--disable-gpu', '--disable-background-networking', '--no-first-run'],
  });
}, 30_000);

afterAll(async () => {
  await browser?.close();
  await new Promise((resolve) => server?.close(resolve));
});

// Opens the page with a stand-in for the shell's injected bridge object that answers every call with
// `answer(name, args)`: a value, or a thrown text for a failure.
async function open(answerBody: string) {
  const page = await browser.newPage();
  // Every console error (policy violations and failed loads among them) and every uncaught error.
  page.on('console', (m) => m.type() === 'error' && violations.push(m.text()));
  page.on('pageerror', (e) => violations.push(e.message));
  page.on('response', (r) => r.status() >= 400 && violations.push(r.url()));
  await page.addInitScript((body: string) => {
    const calls: { name: string; args: unknown }[] = [];
    (window as unknown as { calls: unknown[] }).calls = calls;
    const answer = new Function('name', 'args', body) as (name: string, args: unknown) => unknown;
    Object.defineProperty(window, '__velto', {
      value: Object.freeze({
        invoke: (name: string, args: unknown) => {
          calls.push({ name, args: JSON.parse(JSON.stringify(args)) });
          try {
            return Promise.resolve(answer(name, args));
          } catch (text) {
            return Promise.reject(text);
          }
        },
      }),
    });
  }, answerBody);
  await page.goto(`${origin}/index.html`);
  return page;
}

type Call = { name: string; args: { payload?: { event: string } } };
const eventsOf = (calls: Call[]) =>
  calls.filter((c) => c.name === 'track_telemetry_event').map((c) => c.args.payload?.event);

describe('the built page', () => {
  it('starts into the login view without a saved session', async () => {
    violations.length = 0;
    const page = await open(`return null;`);
    await page.waitForSelector('[data-view="login"]', { timeout: 10_000 });
    const calls = await page.evaluate(() => (window as unknown as { calls: Call[] }).calls);
    expect(calls).toContainEqual({ name: 'load_login_session', args: { siteUrl: 'https://veltorouter.com/' } });
    expect(eventsOf(calls)).toEqual(['desktop.app_started']);
    // The brand font is the one embedded and it loads under the policy.
    expect(await page.evaluate(async () => (await document.fonts.ready, document.fonts.check("800 44px 'Velto Brand'")))).toBe(true);
    expect(violations).toEqual([]);
    await page.close();
  }, 20_000);

  it('starts into the main view with a saved session, the events in order', async () => {
    violations.length = 0;
    const page = await open(
      `if (name === 'load_login_session') return {apiKey: 'sk-velto-abcdef', userId: 'u1', billingMode: 'wallet'}; return null;`,
    );
    await page.waitForSelector('[data-view="main"]', { timeout: 10_000 });
    await page.waitForFunction(() => (window as unknown as { calls: Call[] }).calls.length >= 3);
    const calls = await page.evaluate(() => (window as unknown as { calls: Call[] }).calls);
    expect(eventsOf(calls).slice(0, 2)).toEqual(['desktop.app_started', 'desktop.auth_session_restored']);
    expect(violations).toEqual([]);
    await page.close();
  }, 20_000);
});
