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
  const later = (value, ms) => new Promise((resolve) => setTimeout(() => resolve(value), ms));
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
      return [{ varName: 'ANTHROPIC_BASE_URL', varValue: 'https://other.example', sourceType: 'user', sourcePath: 'HKEY_CURRENT_USER\\\\Environment' }];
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
    await row.getByRole('button', { name: '一键接入' }).click();
    await row.getByText('步骤 1/2 · 正在写入模型配置').waitFor();
    await shoot(page, 'agents-connecting');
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

  it('diagnoses a connected agent to its result dialog', async () => {
    const { page, problems } = await harness.open(shell);
    const row = page.locator('[data-agent="claude-cli"]');
    await row.getByRole('button', { name: '更多操作' }).click({ timeout: 10_000 });
    await row.getByRole('menuitem', { name: '状态诊断' }).click();
    await row.getByRole('button', { name: '诊断中' }).waitFor();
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
