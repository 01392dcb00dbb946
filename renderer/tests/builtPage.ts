// The built page (dist-renderer) served under the program's content-security policy and opened in
// Debian's chromium with a stand-in for the shell's injected bridge object. Every console error,
// uncaught error and failed load is collected; a test fails on any.
import { createHash } from 'node:crypto';
import { existsSync, readdirSync, readFileSync } from 'node:fs';
import { createServer, type Server } from 'node:http';
import type { AddressInfo } from 'node:net';
import { extname, join, normalize } from 'node:path';
import { fileURLToPath } from 'node:url';
import { chromium, type Browser, type Page } from 'playwright-core';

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

// The program's own policy (a config test checks that the file holds it), with the script's hash
// added to script-src as the shell adds it when it serves the page.
function policy(): string {
  const html = readFileSync(join(dist, 'index.html'), 'utf8');
  const script = /src="\.\/(assets\/index-[^"]+\.js)"/.exec(html)?.[1];
  if (!script) throw new Error('index.html names no script');
  const hash = createHash('sha256').update(readFileSync(join(dist, script))).digest('base64');
  const base = readFileSync(fileURLToPath(new URL('./page-policy.txt', import.meta.url)), 'utf8').trim();
  return base.replace("script-src 'self'", `script-src 'self' 'sha256-${hash}'`);
}

function contactQr(): string {
  const file = readdirSync(join(dist, 'assets')).find((name) => name.startsWith('contact-qr-'));
  if (!file) throw new Error('the build has no contact QR picture');
  return join(dist, 'assets', file);
}

export interface Call {
  name: string;
  args: Record<string, unknown>;
}

export interface BuiltPage {
  page: Page;
  problems: string[];
  calls(): Promise<Call[]>;
}

export interface OpenOptions {
  colorScheme?: 'light' | 'dark';
  reducedMotion?: 'reduce' | 'no-preference';
  viewport?: { width: number; height: number };
  // What the page reads as navigator.platform ("Win32" in the program's window).
  platform?: string;
}

export interface Harness {
  open(answerBody: string, options?: OpenOptions): Promise<BuiltPage>;
  close(): Promise<void>;
}

export async function startHarness(): Promise<Harness> {
  if (!existsSync(join(dist, 'index.html'))) throw new Error(`${dist} is missing: run npm run build first`);
  const csp = policy();
  const server: Server = createServer((request, response) => {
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
    response.writeHead(200, { 'Content-Type': types[extname(file)] ?? 'application/octet-stream', 'Content-Security-Policy': csp });
    response.end(readFileSync(file));
  });
  await new Promise<void>((resolve) => server.listen(0, '127.0.0.1', resolve));
  const origin = `http://127.0.0.1:${(server.address() as AddressInfo).port}`;
  const browser: Browser = await chromium.launch({
    executablePath: process.env.CHROMIUM ?? '/usr/bin/chromium',
    args: ['--headless', '--no-sandbox', '--disable-gpu', '--disable-background-networking', '--no-first-run'],
  });

  return {
    // `answerBody` is the body of `function (name, args)`: it returns the call's value (or a promise of
    // it) and throws a text for a failure.
    async open(answerBody, options = {}) {
      const page = await browser.newPage({
        viewport: options.viewport ?? { width: 1080, height: 700 },
        colorScheme: options.colorScheme ?? 'light',
        reducedMotion: options.reducedMotion ?? 'no-preference',
      });
      const problems: string[] = [];
      page.on('console', (m) => m.type() === 'error' && problems.push(m.text()));
      page.on('pageerror', (e) => problems.push(e.message));
      page.on('response', (r) => r.status() >= 400 && problems.push(r.url()));
      // The service's site is not reachable from here: its contact QR image is served from the build.
      await page.route('https://veltorouter.com/**', (route) =>
        route.fulfill({ status: 200, contentType: 'image/png', body: readFileSync(contactQr()) }),
      );
      await page.addInitScript((platform: string | null) => {
        // A policy violation fails the test even where the browser would not log it.
        document.addEventListener('securitypolicyviolation', (e) =>
          console.error(`policy violation: ${e.violatedDirective} ${e.blockedURI}`),
        );
        if (platform !== null) Object.defineProperty(Navigator.prototype, 'platform', { get: () => platform, configurable: true });
      }, options.platform ?? null);
      await page.addInitScript((body: string) => {
        const calls: unknown[] = [];
        (window as unknown as { calls: unknown[] }).calls = calls;
        const answer = new Function('name', 'args', body) as (name: string, args: unknown) => unknown;
        Object.defineProperty(window, '__velto', {
          value: Object.freeze({
            invoke: (name: string, args: unknown) => {
              calls.push({ name, args: JSON.parse(JSON.stringify(args ?? {})) });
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
      return {
        page,
        problems,
        calls: () => page.evaluate(() => (window as unknown as { calls: Call[] }).calls),
      };
    },
    async close() {
      await browser.close();
      await new Promise((resolve) => server.close(resolve));
    },
  };
}
