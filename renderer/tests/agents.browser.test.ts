// The agent list in the built page: a connect of the Codex CLI from its row to the success dialog,
// and a diagnosis of a connected agent to its result dialog, against the stand-in bridge.
import { mkdirSync } from 'node:fs';
import { join } from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { startHarness, type Harness } from './builtPage';

let harness: Harness;

beforeAll(async () => {
  harness = await startHarness();
}, 30_000);

afterAll(async () => {
  await harness?.close();
});

// A signed-in account; the Codex CLI is installed, Claude Code is installed and connected. Writing the
// configuration and the smoke test each take a moment, so the row's steps can be seen.
const shell = `
  const detection = (agentId, cli, desktop, config) => ({ platform: 'win32', agentId, agentName: agentId, available: cli || desktop,
    cliInstalled: cli, desktopInstalled: desktop, configExists: config, configPath: '/home/u/' + agentId, evidence: [] });
  // A command named in window.holding waits until the test calls window.release(name).
  window.waiting = window.waiting || {};
  window.release = (held) => window.waiting[held]();
  const later = (value, ms) => (window.holding || []).includes(name)
    ? new Promise((resolve) => { window.waiting[name] = () => resolve(value); })
    : new Promise((resolve) => setTimeout(() => resolve(value), ms));
  switch (name) {
    case 'load_login_session':
      return { apiKey: 'sk-velto-browser', authToken: 'tok', userId: 'u-7', username: 'neo', billingMode: 'wallet_payg' };
    case 'get_wallet_balance':
      return { balance: 88, currency: 'CNY' };
    case 'get_user_profile':
      return { userId: 'u-7', username: 'neo' };
    case 'get_model_discounts':
      return { gpt: { hasData: false }, claude: { hasData: false }, gemini: { hasData: false } };
    case 'detect_codex':
      return { platform: 'win32', native: { available: true, cliInstalled: true, desktopInstalled: false, configExists: false,
        configPath: '/home/u/.codex/config.toml', evidence: [] }, wsl: { available: false, evidence: [] } };
    case 'detect_agent':
      window.connected = window.connected || {};
      if (args.agentId === 'codex-cli') return detection('codex-cli', true, false, !!window.connected['codex-cli']);
      if (args.agentId === 'claude-cli') return detection('claude-cli', true, false, true);
      return detection(args.agentId, false, false, false);
    case 'install_codex_config':
      window.connected[args.options.agentId] = true;
      return later({ configPath: '/home/u/.codex/config.toml', apiBaseUrl: 'https://api.veltorouter.com/v1', envPersistence: [] }, 400);
    case 'smoke_test':
      return later({ ok: true, status: 200, message: '路由验证通过。' }, 400);
    case 'detect_agent_env_conflicts':
      return later([{ varName: 'ANTHROPIC_BASE_URL', varValue: 'https://other.example', sourceType: 'user', sourcePath: 'HKEY_CURRENT_USER\\\\Environment' }], 0);
    default:
      return null;
  }
`;

const shots = process.env.VELTO_SHOTS;
async function shoot(page: import('playwright-core').Page, name: string) {
  if (!shots) return;
  mkdirSync(shots, { recursive: true });
  await page.waitForTimeout(300);
  await page.screenshot({ path: join(shots, `${name}.png`) });
}

describe('the agent list in the built page', () => {
  it('connects the Codex CLI from its row to the success dialog', async () => {
    const { page, problems, calls } = await harness.open(shell);
    const row = page.locator('[data-agent="codex-cli"]');
    await row.getByRole('button', { name: '一键接入' }).waitFor({ timeout: 10_000 });
    // The connected Claude Code stands first.
    expect(await page.locator('[data-agent]').first().getAttribute('data-agent')).toBe('claude-cli');
    await shoot(page, 'agents-list');
    await page.evaluate(() => ((window as unknown as { holding: string[] }).holding = ['install_codex_config']));
    await row.getByRole('button', { name: '一键接入' }).click();
    await row.getByText('步骤 1/2 · 正在写入模型配置').waitFor();
    await shoot(page, 'agents-connecting');
    await page.waitForFunction(() => 'install_codex_config' in (window as unknown as { waiting: object }).waiting);
    await page.evaluate(() => (window as unknown as { release(name: string): void }).release('install_codex_config'));
    const dialog = page.getByRole('dialog', { name: '接入成功' });
    await dialog.waitFor({ timeout: 10_000 });
    expect(await dialog.textContent()).toContain('RivuzEzeded 已成功接入 Codex 命令行，快去试试吧！');
    await shoot(page, 'agents-success');
    const sent = (await calls()).filter((c) => ['install_codex_config', 'smoke_test'].includes(c.name));
    expect(sent).toEqual([
      { name: 'install_codex_config', args: { options: { agentId: 'codex-cli', target: 'native', siteUrl: 'https://veltorouter.com/', apiKey: 'sk-velto-browser', model: 'gpt-5.5' } } },
      { name: 'smoke_test', args: { options: { apiBaseUrl: 'https://api.veltorouter.com/v1', apiKey: 'sk-velto-browser', model: 'gpt-5.5' } } },
    ]);
    await dialog.getByRole('button', { name: '我知道了' }).click();
    // Appended after the agent connected before it.
    expect(await page.locator('[data-agent]').evaluateAll((rows) => rows.slice(0, 2).map((r) => r.getAttribute('data-agent')))).toEqual(['claude-cli', 'codex-cli']);
    await row.getByRole('button', { name: '打开终端' }).waitFor();
    expect(problems).toEqual([]);
    await page.close();
  }, 30_000);

  // Whether the row was seen away from its place while the list reordered: it springs there, or,
  // when the system asks for reduced motion, is there at once.
  it.each([
    ['no-preference', true],
    ['reduce', false],
  ] as const)('moves a newly connected row with reduced motion %s: animated %s', async (reducedMotion, animated) => {
    const { page, problems } = await harness.open(shell, { reducedMotion });
    const row = page.locator('[data-agent="codex-cli"]');
    await row.getByRole('button', { name: '一键接入' }).waitFor({ timeout: 10_000 });
    await page.evaluate(() => {
      const w = window as unknown as { moved: boolean };
      w.moved = false;
      const sample = () => {
        const element = document.querySelector('[data-agent="codex-cli"]');
        if (element && getComputedStyle(element).transform !== 'none') w.moved = true;
        requestAnimationFrame(sample);
      };
      requestAnimationFrame(sample);
    });
    await row.getByRole('button', { name: '一键接入' }).click();
    await page.getByRole('dialog', { name: '接入成功' }).waitFor({ timeout: 10_000 });
    await page.waitForTimeout(600);
    expect(await page.evaluate(() => (window as unknown as { moved: boolean }).moved)).toBe(animated);
    expect(problems).toEqual([]);
    await page.close();
  }, 30_000);

  it('diagnoses a connected agent to its result dialog', async () => {
    const { page, problems } = await harness.open(shell);
    const row = page.locator('[data-agent="claude-cli"]');
    await row.getByRole('button', { name: '更多操作' }).click({ timeout: 10_000 });
    await page.evaluate(() => ((window as unknown as { holding: string[] }).holding = ['detect_agent_env_conflicts']));
    await row.getByRole('menuitem', { name: '状态诊断' }).click();
    await row.getByRole('button', { name: '诊断中' }).waitFor();
    await row.getByText('步骤 3/4 · 检查全局环境变量').waitFor();
    await page.waitForFunction(() => 'detect_agent_env_conflicts' in (window as unknown as { waiting: object }).waiting);
    await page.evaluate(() => (window as unknown as { release(name: string): void }).release('detect_agent_env_conflicts'));
    const dialog = page.getByRole('dialog', { name: '状态诊断结果' });
    await dialog.waitFor({ timeout: 10_000 });
    const text = await dialog.textContent();
    expect(text).toContain('发现异常');
    expect(text).toContain('Claude Code 命令行 诊断发现 1 个问题。');
    expect(text).toContain('ANTHROPIC_BASE_URL = https://other.example（用户环境变量）');
    expect(text).toContain('诊断信息已上报服务器。');
    await shoot(page, 'diagnosis-result');
    await dialog.getByRole('button', { name: '关闭' }).last().click();
    await row.getByRole('button', { name: '打开终端' }).waitFor();
    expect(problems).toEqual([]);
    await page.close();
  }, 30_000);
});
