// Serves the built page (dist-renderer) with the program's content-security policy and opens it in
// chromium with a stand-in for the shell's injected bridge, recording every call and every console
// error, uncaught error and failed load.
import { createHash } from 'node:crypto';
import { existsSync, readFileSync } from 'node:fs';
import { createServer } from 'node:http';
import type { AddressInfo } from 'node:net';
import { extname, join, normalize } from 'node:path';
import { fileURLToPath } from 'node:url';
import { chromium, type BrowserContextOptions, type Page } from 'playwright-core';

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

export interface BridgeCall {
  name: string;
  args: Record<string, unknown>;
}

export interface BuiltPage {
  /** `answerBody` is the body of `(name, args) => value`; a thrown text fails the call. */
  open(answerBody: string, options?: Pick<BrowserContextOptions, 'reducedMotion' | 'colorScheme'>): Promise<Page>;
  calls(page: Page): Promise<BridgeCall[]>;
  errors(page: Page): string[];
  close(): Promise<void>;
}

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

export async function startBuiltPage(): Promise<BuiltPage> {
  if (!existsSync(join(dist, 'index.html'))) throw new Error(`${dist} is missing: run npm run build first`);
  const csp = policy();
  const server = createServer((request, response) => {
    const path = normalize(decodeURIComponent((request.url ?? '/').split('?')[0] ?? '/'));
    // The browser asks for a favicon on its own; the page has none and asks for none.
    if (path === '/favicon.ico') return void response.writeHead(204).end();
    const file = join(dist, path === '/' ? 'index.html' : path);
    if (!file.startsWith(dist) || !existsSync(file)) return void response.writeHead(404).end();
    response.writeHead(200, { 'Content-Type': types[extname(file)] ?? 'application/octet-stream', 'Content-Security-Policy': csp });
    response.end(readFileSync(file));
  });
  await new Promise<void>((resolve) => server.listen(0, '127.0.0.1', resolve));
  const origin = `http://127.0.0.1:${(server.address() as AddressInfo).port}`;
  const browser = await chromium.launch({
    executablePath: process.env.CHROMIUM ?? '/usr/bin/chromium',
    args: ['--headless', '--no-sandbox', '--disable-gpu', '--disable-background-networking', '--no-first-run'],
  });
  const errors = new WeakMap<Page, string[]>();

  return {
    async open(answerBody, options = {}) {
      const context = await browser.newContext({ viewport: { width: 1080, height: 700 }, ...options });
      const page = await context.newPage();
      const seen: string[] = [];
      errors.set(page, seen);
      page.on('console', (m) => m.type() === 'error' && seen.push(m.text()));
      page.on('pageerror', (e) => seen.push(e.message));
      page.on('response', (r) => r.status() >= 400 && seen.push(r.url()));
      // Each page has its own context (for its media settings), ended with the page.
      page.on('close', () => void context.close().catch(() => undefined));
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
    },
    calls: (page) => page.evaluate(() => (window as unknown as { calls: BridgeCall[] }).calls),
    errors: (page) => errors.get(page) ?? [],
    async close() {
      await browser.close();
      await new Promise((resolve) => server.close(resolve));
    },
  };
}
