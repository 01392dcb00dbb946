// The reference pictures of the login hero: the built page (dist-renderer) in Debian's chromium, held
// at each frame asked for, saved as PNG, with where the centre tile and every chip stand. The window
// tests compare the real window with them region by region.
// Usage: node tests/tools/hero-pictures.mjs <out dir> <light|dark> <width>x<height> <platform> <frame>...
// where the platform is what the page reads as navigator.platform in the window pictured (its look
// depends on it), and a frame of "settled" is the picture shown when the system asks for reduced motion.
// Prints one JSON object: {"<frame>": {"file": ..., "frame": n, "parts": [{"name", "x", "y", "width", "height"}]}}.
import { readFileSync, mkdirSync } from 'node:fs';
import { extname, join, normalize } from 'node:path';
import { fileURLToPath } from 'node:url';
import { chromium } from 'playwright-core';

const [out, colorScheme, size, platform, ...frames] = process.argv.slice(2);
const [width, height] = (size ?? '').split('x').map(Number);
if (!out || !['light', 'dark'].includes(colorScheme) || !width || !height || !platform || frames.length === 0) {
  console.error('usage: hero-pictures.mjs <out dir> <light|dark> <width>x<height> <platform> <frame|settled>...');
  process.exit(2);
}
// Another build of the page may be pictured instead (VELTO_PAGE_DIR), to compare two of them.
const dist = process.env.VELTO_PAGE_DIR ?? fileURLToPath(new URL('../../../dist-renderer', import.meta.url));
const hold = readFileSync(fileURLToPath(new URL('./hold-hero-frame.js', import.meta.url)), 'utf8');
const types = { '.html': 'text/html', '.js': 'text/javascript', '.css': 'text/css', '.woff2': 'font/woff2', '.png': 'image/png', '.jpg': 'image/jpeg', '.svg': 'image/svg+xml' };

const browser = await chromium.launch({
  executablePath: process.env.CHROMIUM ?? '/usr/bin/chromium',
  args: ['--headless', '--no-sandbox', '--disable-gpu', '--disable-background-networking', '--no-first-run'],
});
mkdirSync(out, { recursive: true });
const result = {};
try {
  for (const wanted of frames) {
    const settled = wanted === 'settled';
    const page = await browser.newPage({ viewport: { width, height }, colorScheme, reducedMotion: settled ? 'reduce' : 'no-preference' });
    await page.route('http://page.test/**', (route) => {
      const path = normalize(new URL(route.request().url()).pathname);
      route.fulfill({ status: 200, contentType: types[extname(path)] ?? 'application/octet-stream', body: readFileSync(join(dist, path)) });
    });
    // A shell that answers every call with nothing (no saved session, so the login view stays), on
    // the window's platform.
    await page.addInitScript((name) => {
      Object.defineProperty(window, '__velto', { value: Object.freeze({ invoke: () => Promise.resolve(null) }) });
      Object.defineProperty(Navigator.prototype, 'platform', { get: () => name, configurable: true });
    }, platform);
    await page.goto('http://page.test/index.html');
    await page.waitForSelector('.hero-stage');
    await page.evaluate(async () => {
      await document.fonts.ready;
      await Promise.all([...document.images].map((image) => image.decode().catch(() => undefined)));
    });
    const frame = await page.evaluate(
      ([body, target]) => new Promise((done) => new Function(body)(target, done)),
      [hold, settled ? 600 : Number(wanted)],
    );
    if (typeof frame !== 'number') throw new Error(`frame ${wanted}: ${frame}`);
    const file = join(out, `chromium-${wanted}-${colorScheme}.png`);
    await page.screenshot({ path: file });
    const parts = await page.evaluate(() =>
      [...document.querySelectorAll('.hero-tile, .hero-chip')].map((element) => {
        const box = element.getBoundingClientRect();
        const name = element.classList.contains('hero-tile') ? 'tile' : `chip ${element.getAttribute('data-agent')}`;
        return { name, x: box.x, y: box.y, width: box.width, height: box.height };
      }),
    );
    result[wanted] = { file, frame, parts };
    await page.close();
  }
} finally {
  await browser.close();
}
console.log(JSON.stringify(result));
