// The whole update road in the built page: a check on entering the main view finds a release, the
// dialog installs it through the shell's facility and restarts the program into it.
import { mkdirSync } from 'node:fs';
import { join } from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { startHarness, type Harness } from './builtPage';

let harness: Harness;

beforeAll(async () => {
  harness = await startHarness();
}, 90_000);

afterAll(async () => {
  await harness?.close();
});

// A signed-in account, its wallet and profile, a release offered with a prompt, and an install that
// takes a moment.
const shell = `
  switch (name) {
    case 'load_login_session':
      return { apiKey: 'sk-velto-browser', authToken: 'tok', userId: 'u-7', username: 'neo', billingMode: 'wallet_payg' };
    case 'get_wallet_balance':
      return { balance: 1234.5, currency: 'CNY' };
    case 'get_user_profile':
      return { userId: 'u-7', phone: '13800000000' };
    case 'get_model_discounts':
      return { gpt: { hasData: true, latestPct: 35 }, claude: { hasData: true, latestPct: 20 }, gemini: { hasData: false } };
    case 'update.check':
      window.checks = (window.checks || 0) + 1;
      return { rid: 10 + window.checks, version: '0.2.0', notes: '更快的启动；修复了若干问题。',
               rawJson: { version: '0.2.0', desktop_update: { mode: 'prompt', title: '发现新版本 0.2.0' } } };
    case 'update.download_and_install':
      return new Promise((resolve) => setTimeout(() => resolve(null), 300));
    default:
      return null;
  }
`;

// Screenshots for a person to look at, when asked for (after the entrance animations).
const shots = process.env.VELTO_SHOTS;
async function shoot(page: import('playwright-core').Page, name: string) {
  if (!shots) return;
  mkdirSync(shots, { recursive: true });
  await page.waitForTimeout(400);
  await page.screenshot({ path: join(shots, `${name}.png`) });
}

describe('the update road in the built page', () => {
  it.each(['light', 'dark'] as const)('check, dialog, install, installed, restart (%s)', async (colorScheme) => {
    const { page, problems, calls } = await harness.open(shell, { colorScheme });
    const dialog = page.getByRole('dialog', { name: '发现新版本 0.2.0' });
    await dialog.waitFor({ timeout: 30_000 });
    await page.getByText('¥1,234.50').waitFor();
    await shoot(page, `update-prompt-${colorScheme}`);
    expect(await page.locator('.update-button').textContent()).toBe('更新 v0.2.0');

    await dialog.getByRole('button', { name: '立即更新' }).click();
    const installed = page.getByRole('dialog', { name: '更新已安装' });
    await installed.waitFor({ timeout: 30_000 });
    await page.getByText('更新已安装，重启应用后生效').waitFor();
    await shoot(page, `update-installed-${colorScheme}`);
    await installed.getByRole('button', { name: '退出并完成更新' }).click();
    await page.waitForFunction(() => (window as unknown as { calls: { name: string }[] }).calls.some((c) => c.name === 'restart_app'));

    const road = (await calls()).filter((c) => /^(update\.|resources\.|restart_app)/.test(c.name));
    expect(road).toEqual([
      { name: 'update.check', args: {} },
      { name: 'resources.close', args: { rid: 11 } },
      { name: 'update.check', args: {} },
      { name: 'update.download_and_install', args: { rid: 12 } },
      { name: 'resources.close', args: { rid: 12 } },
      { name: 'restart_app', args: {} },
    ]);
    expect(problems).toEqual([]);
    await page.close();
  }, 90_000);

  it('shows the header of a signed-in account', async () => {
    const { page, problems } = await harness.open(shell.replace("mode: 'prompt'", "mode: 'none'"));
    await page.getByText('¥1,234.50').waitFor({ timeout: 30_000 });
    await page.getByText('实时折扣：GPT 3.5折').waitFor();
    await page.getByRole('button', { name: 'Claude' }).hover();
    await page.getByText('实时折扣：Claude 2折').waitFor();
    await page.getByRole('button', { name: '账户菜单' }).click();
    await page.getByRole('menuitem', { name: '复制账号名：13800000000' }).waitFor();
    await shoot(page, 'header-menu-light');
    await page.getByRole('menuitem', { name: '关于 RivuzEzeded' }).click();
    await page.getByRole('dialog', { name: '关于 RivuzEzeded' }).waitFor();
    await shoot(page, 'about-light');
    await page.getByRole('dialog', { name: '关于 RivuzEzeded' }).getByRole('button', { name: '关闭', exact: true }).click();
    await page.getByRole('button', { name: '联系客服' }).click();
    const qr = page.getByAltText('扫码联系客服');
    await page.waitForFunction(() => document.querySelector('img[alt="扫码联系客服"]')?.getAttribute('src') === 'https://veltorouter.com/contact-qr.png');
    expect(await qr.evaluate((img: HTMLImageElement) => img.naturalWidth > 0)).toBe(true);
    await shoot(page, 'contact-light');
    expect(problems).toEqual([]);
    await page.close();
  }, 90_000);

  it('bounces the gift until the invite is used, then nudges; still under the pointer and for reduced motion', async () => {
    const animation = (page: import('playwright-core').Page) =>
      page.evaluate(() => getComputedStyle(document.querySelector('.top-bar__gift')!).animationName);
    const { page, problems } = await harness.open(shell.replace("mode: 'prompt'", "mode: 'none'"));
    const invite = page.getByRole('button', { name: '邀请返现' });
    await invite.waitFor({ timeout: 30_000 });
    expect(await animation(page)).toBe('gift-bounce');
    await invite.hover();
    expect(await animation(page)).toBe('none');
    await invite.click();
    await page.mouse.move(5, 400);
    expect(await animation(page)).toBe('gift-nudge');
    expect(await page.evaluate(() => localStorage.getItem('rivuzezeded.invite.engaged'))).toBe('1');
    expect(problems).toEqual([]);
    await page.close();

    const reduced = await harness.open(shell.replace("mode: 'prompt'", "mode: 'none'"), { reducedMotion: 'reduce' });
    await reduced.page.getByRole('button', { name: '邀请返现' }).waitFor({ timeout: 30_000 });
    expect(await animation(reduced.page)).toBe('none');
    await reduced.page.close();
  }, 90_000);
});
