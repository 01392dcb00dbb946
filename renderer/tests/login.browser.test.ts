// The login view of the built page in chromium, under the program's content-security policy: it draws
// without any console error, holds the settled hero under reduced motion (kept as a screenshot in
// test-artifacts/), runs the hero clock otherwise, and signs in with a code into the main view.
import { mkdirSync } from 'node:fs';
import { fileURLToPath } from 'node:url';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { startHarness, type Harness } from './builtPage';

const artifacts = fileURLToPath(new URL('../test-artifacts', import.meta.url));
const account = `{apiKey: 'sk-velto-abcdef123', authToken: 't', userId: 'u1', billingMode: 'wallet_payg'}`;

let harness: Harness;
beforeAll(async () => {
  harness = await startHarness();
}, 30_000);
afterAll(async () => harness?.close());

describe('the login view in the built page', () => {
  it.each(['light', 'dark'] as const)('draws the settled hero under reduced motion (%s)', async (colorScheme) => {
    const { page, problems } = await harness.open(
      `return name === 'clipboard.read_text' ? 'https://veltorouter.com/?ref=AB12' : null;`,
      { reducedMotion: 'reduce', colorScheme },
    );
    await page.waitForSelector('[data-view="login"] .hero-stage[data-frame="600"]', { timeout: 10_000 });
    expect(await page.textContent('.brand-wordmark')).toBe('Velto');
    expect(await page.locator('.hero-chip').count()).toBe(7);
    await page.waitForFunction(() => (document.getElementById('login-invite') as HTMLInputElement | null)?.value === 'AB12');
    await page.evaluate(async () => void (await document.fonts.ready));
    mkdirSync(artifacts, { recursive: true });
    await page.screenshot({ path: `${artifacts}/login-frame-600-${colorScheme}.png` });
    // the frame stays put under reduced motion
    await page.waitForTimeout(300);
    expect(await page.getAttribute('.hero-stage', 'data-frame')).toBe('600');
    expect(problems).toEqual([]);
    await page.close();
  }, 20_000);

  it('runs the hero clock without any layout while it animates, and signs in with a code into the main view', async () => {
    const { page, problems, calls } = await harness.open(
      `if (name === 'login_with_verification_code') return ${account};
       if (name === 'send_verification_code') return {message: 'ok', expiresInSeconds: 300};
       return null;`,
    );
    await page.waitForSelector('.hero-stage');
    // fonts and pictures that arrive late lay the page out once more; measure after them
    await page.evaluate(async () => {
      await document.fonts.ready;
      await Promise.all([...document.images].map((image) => image.decode().catch(() => undefined)));
    });
    const frameNow = async () => Number(await page.getAttribute('.hero-stage', 'data-frame'));
    const cdp = await page.context().newCDPSession(page);
    await cdp.send('Performance.enable');
    const layouts = async () => (await cdp.send('Performance.getMetrics')).metrics.find((m) => m.name === 'LayoutCount')?.value ?? NaN;
    const start = { frame: await frameNow(), layouts: await layouts() };
    await page.waitForFunction((from) => Number(document.querySelector('.hero-stage')?.getAttribute('data-frame')) > from + 60, start.frame);
    // the stage moved through a second of frames (entries, tile, ring) with transforms and opacity only
    expect((await layouts()) - start.layouts).toBe(0);

    // hidden, the clock stops (30 display frames later it reads the same) and then goes on
    const animationFrames = (count: number) =>
      page.evaluate((n) => new Promise((done) => {
        let seen = 0;
        const next = () => (++seen >= n ? done(null) : requestAnimationFrame(next));
        requestAnimationFrame(next);
      }), count);
    const setHidden = (hidden: boolean) =>
      page.evaluate((value) => {
        if (value) Object.defineProperty(document, 'visibilityState', { configurable: true, get: () => 'hidden' });
        else delete (document as unknown as { visibilityState?: string }).visibilityState;
        document.dispatchEvent(new Event('visibilitychange'));
      }, hidden);
    await setHidden(true);
    await animationFrames(2);
    const paused = await frameNow();
    await animationFrames(30);
    expect(await frameNow()).toBe(paused);
    await setHidden(false);
    await page.waitForFunction((from) => Number(document.querySelector('.hero-stage')?.getAttribute('data-frame')) > from, paused);
    await page.fill('#login-phone', '13800138000');
    await page.click('button.login-send');
    await page.waitForSelector('button.login-send:text("60s")');
    await page.fill('#login-code', '123456');
    await page.press('#login-code', 'Enter');
    await page.waitForSelector('[data-view="main"]', { timeout: 10_000 });
    const recorded = await calls();
    expect(recorded.find((c) => c.name === 'login_with_verification_code')?.args).toEqual({
      options: { siteUrl: 'https://veltorouter.com/', loginMethod: 'phone', identifier: '13800138000', countryCode: '86', verifyCode: '123456' },
    });
    expect(recorded.some((c) => c.name === 'save_login_session')).toBe(true);
    expect(problems).toEqual([]);
    await page.close();
  }, 20_000);
});
