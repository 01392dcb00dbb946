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

// Opens the page with a message handler that answers every call with `reply(message)`.
async function open(replyBody: string) {
  const page = await browser.newPage();
  // Policy violations and failed loads, but not the browser's own favicon request (the page has none).
  page.on('console', (m) => m.type() === 'error' && !m.text().includes('404') && violations.push(m.text()));
  page.on('response', (r) => r.status() >= 400 && !r.url().endsWith('/favicon.ico') && violations.push(r.url()));
  await page.addInitScript((body: string) => {
    const calls: unknown[] = [];
    (window as unknown as { calls: unknown[] }).calls = calls;
    const reply = new Function('message', body) as (message: unknown) => string;
    (window as unknown as { webkit: unknown }).webkit = {
      messageHandlers: {
        velto: {
          postMessage: (message: unknown) => {
            calls.push(message);
            return Promise.resolve(reply(message));
          },
        },
      },
    };
  }, replyBody);
  await page.goto(`${origin}/index.html`);
  return page;
}

describe('the built page', () => {
  it('shows the product name and the resolved session JSON', async () => {
    violations.length = 0;
    const page = await open(
      `return message.cmd === 'load_login_session' ? JSON.stringify({ok: true, value: {siteUrl: message.args.siteUrl, saved: true}}) : '{"ok":true,"value":null}';`,
    );
    await page.waitForSelector('#answer[data-state="resolved"]', { timeout: 10_000 });
    expect(await page.textContent('h1')).toBe('Velto');
    expect(JSON.parse((await page.textContent('#answer')) ?? '')).toEqual({ siteUrl: 'https://veltorouter.com', saved: true });
    const calls = await page.evaluate(() => (window as unknown as { calls: unknown[] }).calls);
    expect(calls).toContainEqual({ cmd: 'load_login_session', args: { siteUrl: 'https://veltorouter.com' } });
    // The brand font is the one embedded and it loads under the policy.
    expect(await page.evaluate(async () => (await document.fonts.ready, document.fonts.check("800 44px 'Velto Brand'")))).toBe(true);
    expect(violations).toEqual([]);
    await page.close();
  }, 20_000);

  it('shows the rejection text and asks the shell to drag from the strip', async () => {
    const page = await open(`return JSON.stringify({ok: false, error: 'Failed to read login session: denied'});`);
    await page.waitForSelector('#answer[data-state="rejected"]', { timeout: 10_000 });
    expect(await page.textContent('#answer')).toBe('Failed to read login session: denied');
    await page.mouse.move(300, 10);
    await page.mouse.down();
    await page.mouse.up();
    const calls = await page.evaluate(() => (window as unknown as { calls: unknown[] }).calls);
    expect(calls).toContainEqual({ cmd: 'plugin:window|start_dragging', args: {} });
    await page.close();
  }, 20_000);
});
