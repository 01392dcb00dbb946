// The built page in a real browser under the program's policy, with a stand-in for the injected
// bridge object: the start-up journey, the look on Windows and in both colour schemes, the minimum
// page size and reduced motion. Every console error or policy violation fails a test.
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { startHarness, type Call, type Harness } from './builtPage';

let harness: Harness;

beforeAll(async () => {
  harness = await startHarness();
}, 30_000);

afterAll(async () => {
  await harness?.close();
});

const frameEvents = ['desktop.app_started', 'desktop.auth_session_restored', 'desktop.auth_session_restore_failed'];
const eventsOf = (calls: Call[]) =>
  calls
    .filter((c) => c.name === 'track_telemetry_event')
    .map((c) => (c.args.payload as { event: string }).event)
    .filter((event) => frameEvents.includes(event));

const savedSession = `
  if (name === 'load_login_session') return { apiKey: 'sk-velto-browser', authToken: 'tok', userId: 'u-7', billingMode: 'wallet' };
  if (name === 'get_wallet_balance') return { balance: 12, currency: 'CNY' };
  if (name === 'get_user_profile') return { userId: 'u-7' };
  return null;
`;

describe('the built page', () => {
  it('starts into the login view without a saved session and drags the window from its strip', async () => {
    const { page, problems, calls } = await harness.open('return null;', { platform: 'Linux x86_64' });
    await page.locator('[data-view="login"]').waitFor({ timeout: 10_000 });
    await page.waitForFunction(() => (window as unknown as { calls: Call[] }).calls.some((c) => c.name === 'load_login_session'));
    expect(await calls()).toContainEqual({ name: 'load_login_session', args: { siteUrl: 'https://veltorouter.com/' } });
    expect(eventsOf(await calls())).toEqual(['desktop.app_started']);
    // The brand font is the one embedded and it loads under the policy.
    expect(await page.evaluate(async () => (await document.fonts.ready, document.fonts.check("800 44px 'Velto Brand'")))).toBe(true);

    expect(await page.evaluate(() => document.documentElement.classList.contains('is-win'))).toBe(false);
    await page.mouse.move(300, 10);
    await page.mouse.down();
    await page.mouse.up();
    await page.waitForFunction(() => (window as unknown as { calls: Call[] }).calls.some((c) => c.name === 'window.start_dragging'));
    expect(problems).toEqual([]);
    await page.close();
  }, 30_000);

  it('starts into the main view with a saved session, the events in order', async () => {
    const { page, problems, calls } = await harness.open(savedSession, { platform: 'Win32' });
    await page.locator('[data-view="main"]').waitFor({ timeout: 10_000 });
    await page.waitForFunction(() => (window as unknown as { calls: Call[] }).calls.filter((c) => c.name === 'track_telemetry_event').length >= 2);
    expect(eventsOf(await calls())).toEqual(['desktop.app_started', 'desktop.auth_session_restored']);
    expect(problems).toEqual([]);
    await page.close();
  }, 30_000);

  it('shows the restore failure in a banner on the login view', async () => {
    const { page, problems } = await harness.open(`if (name === 'load_login_session') throw 'Login session file is not valid JSON'; return null;`);
    await page.getByText('恢复登录失败').waitFor({ timeout: 10_000 });
    expect(await page.getByText('Login session file is not valid JSON').count()).toBe(1);
    expect(await page.locator('[data-view="login"] [role="alert"]').count()).toBe(1);
    expect(problems).toEqual([]);
    await page.close();
  }, 30_000);

  it.each([
    ['light', '#121212', 'rgb(255, 255, 255)'],
    ['dark', '#f7f7f7', 'rgb(31, 31, 31)'],
  ] as const)('on Windows in the %s scheme: solid surfaces, no drag strip', async (colorScheme, text, surface) => {
    const { page, problems } = await harness.open('return null;', { colorScheme, platform: 'Win32' });
    await page.locator('[data-view="login"]').waitFor({ timeout: 10_000 });
    const look = await page.evaluate(() => {
      const root = getComputedStyle(document.documentElement);
      return {
        isWin: document.documentElement.classList.contains('is-win'),
        text: root.getPropertyValue('--text-primary').trim(),
        strip: getComputedStyle(document.querySelector('.drag-strip')!).display,
        shell: getComputedStyle(document.querySelector('.shell')!).backgroundColor,
      };
    });
    expect(look).toEqual({ isWin: true, text, strip: 'none', shell: surface });
    expect(problems).toEqual([]);
    await page.close();
  }, 30_000);

  it('keeps its minimum size of 880 x 620 in a smaller window and cuts animations on request', async () => {
    const { page, problems } = await harness.open('return null;', { viewport: { width: 640, height: 480 }, reducedMotion: 'reduce' });
    await page.locator('[data-view="login"]').waitFor({ timeout: 10_000 });
    const size = await page.evaluate(() => [document.documentElement.scrollWidth, document.documentElement.scrollHeight]);
    expect(size[0]).toBeGreaterThanOrEqual(880);
    expect(size[1]).toBeGreaterThanOrEqual(620);
    const duration = await page.evaluate(() => parseFloat(getComputedStyle(document.body).animationDuration));
    expect(duration).toBeGreaterThan(0);
    expect(duration).toBeLessThan(0.001);
    expect(problems).toEqual([]);
    await page.close();
  }, 30_000);
});
