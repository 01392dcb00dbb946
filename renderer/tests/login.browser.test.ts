// The login view of the built page in a real browser, under the program's content-security policy,
// with a stand-in for the shell's bridge: it draws without any console error, signs in with a code,
// and its hero runs (or, under reduced motion, holds the settled picture, kept as a screenshot).
import { mkdirSync } from 'node:fs';
import { fileURLToPath } from 'node:url';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { startBuiltPage, type BuiltPage } from './builtPage';

const artifacts = fileURLToPath(new URL('../test-artifacts', import.meta.url));

let built: BuiltPage;
beforeAll(async () => {
  built = await startBuiltPage();
}, 30_000);
afterAll(async () => built?.close());

const account = `{apiKey: 'sk-velto-abcdef123', authToken: 't', userId: 'u1', billingMode: 'wallet_payg'}`;

describe('the login view in the built page', () => {
  it('draws under reduced motion at the settled frame, with no console error', async () => {
    const page = await built.open(`return name === 'clipboard.read_text' ? 'https://veltorouter.com/?ref=AB12' : null;`, {
      reducedMotion: 'reduce',
    });
    await page.waitForSelector('[data-view="login"] .hero-stage[data-frame="600"]', { timeout: 10_000 });
    expect(await page.textContent('.brand-wordmark')).toBe('Velto');
    expect(await page.locator('.hero-chip').count()).toBe(7);
    await page.waitForFunction(() => (document.getElementById('login-invite') as HTMLInputElement | null)?.value === 'AB12');
    await page.evaluate(async () => void (await document.fonts.ready));
    mkdirSync(artifacts, { recursive: true });
    await page.screenshot({ path: `${artifacts}/login-frame-600.png` });
    // the frame stays put under reduced motion
    await page.waitForTimeout(300);
    expect(await page.getAttribute('.hero-stage', 'data-frame')).toBe('600');
    expect(built.errors(page)).toEqual([]);
    await page.close();
  }, 20_000);

  it('runs the hero clock and signs in with a code into the main view', async () => {
    const page = await built.open(
      `if (name === 'login_with_verification_code') return ${account};
       if (name === 'send_verification_code') return {message: 'ok', expiresInSeconds: 300};
       return null;`,
    );
    await page.waitForSelector('.hero-stage');
    await page.waitForFunction(() => Number(document.querySelector('.hero-stage')?.getAttribute('data-frame')) > 30);
    await page.fill('#login-phone', '13800138000');
    await page.click('button.login-send');
    await page.waitForSelector('button.login-send:text("60s")');
    await page.fill('#login-code', '123456');
    await page.press('#login-code', 'Enter');
    await page.waitForSelector('[data-view="main"]', { timeout: 10_000 });
    const calls = await built.calls(page);
    expect(calls.find((c) => c.name === 'login_with_verification_code')?.args).toEqual({
      options: { siteUrl: 'https://veltorouter.com/', loginMethod: 'phone', identifier: '13800138000', countryCode: '86', verifyCode: '123456' },
    });
    expect(calls.some((c) => c.name === 'save_login_session')).toBe(true);
    expect(built.errors(page)).toEqual([]);
    await page.close();
  }, 20_000);
});
