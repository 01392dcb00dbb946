// @vitest-environment jsdom
// The agent list inside the whole page, against the recording fake core.
import { act, cleanup, fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import { afterEach, describe, expect, it } from 'vitest';
import { App } from '../App';
import { createFakeCore, type FakeCore } from '../testing/fakeCore';
import { detection, installed } from './testing/recordingHost';

const account = { apiKey: 'sk-velto-abcdef123', authToken: 'tok', userId: 'u1', username: 'dev', keyId: 'k1', billingMode: 'wallet' };

function signedIn(agents: Record<string, ReturnType<typeof installed>>, more: Record<string, unknown> = {}): FakeCore {
  return createFakeCore({
    load_login_session: account,
    get_wallet_balance: { balance: 20, currency: 'CNY' },
    get_user_profile: { userId: 'u1', username: 'dev' },
    get_model_discounts: { claude: { hasData: false }, gpt: { hasData: false }, gemini: { hasData: false } },
    detect_codex: {
      platform: 'win32',
      native: { available: false, cliInstalled: false, desktopInstalled: false, configExists: false, configPath: 'c', evidence: [] },
      wsl: { available: false, evidence: [] },
    },
    detect_agent: ({ agentId }: Record<string, unknown>) => agents[agentId as string] ?? detection(agentId as string),
    detect_agent_env_conflicts: [],
    install_codex_config: { configPath: '/home/u/.codex/config.toml', apiBaseUrl: 'https://api.veltorouter.com/v1', envPersistence: [] },
    smoke_test: { ok: true, status: 200, message: '路由验证通过。' },
    restore_agent_config: { restored: true, configPath: '/home/u/.claude/settings.json' },
    ...more,
  });
}

function row(id: string): HTMLElement {
  const found = document.querySelector<HTMLElement>(`[data-agent="${id}"]`);
  if (!found) throw new Error(`no row ${id}`);
  return found;
}

async function mount(fake: FakeCore, platform = 'Win32') {
  render(<App deps={{ invoke: fake.invoke, navigatorPlatform: platform }} />);
  await waitFor(() => expect(fake.callsOf('detect_agent')).toHaveLength(4));
  await waitFor(() => expect(row('codex-desktop').textContent).toMatch(/次安装|未检测到/));
}

afterEach(cleanup);

describe('the agent list on the page', () => {
  it('lists the eight agents and connects codex-cli from its row to the success dialog', async () => {
    const fake = signedIn({ 'codex-cli': installed('codex-cli') });
    await mount(fake);
    const ids = [...document.querySelectorAll('[data-agent]')].map((e) => e.getAttribute('data-agent'));
    expect(ids).toEqual(['codex-desktop', 'claude-desktop', 'claude-cli', 'codex-cli', 'openclaw', 'gemini-cli', 'opencode', 'hermes']);
    expect(within(row('codex-desktop')).getByText('12.8万次安装')).toBeTruthy();
    expect(within(row('codex-desktop')).getByText('未检测到，请先安装')).toBeTruthy();
    expect(within(row('hermes')).getByRole('button', { name: '即将支持' })).toHaveProperty('disabled', true);

    fireEvent.click(within(row('codex-cli')).getByRole('button', { name: '一键接入' }));
    const dialog = await screen.findByRole('dialog', { name: '接入成功' });
    expect(dialog.textContent).toContain('RivuzEzeded 已成功接入 Codex 命令行，快去试试吧！');
    expect(fake.callsOf('install_codex_config')[0]!.args).toEqual({
      options: { agentId: 'codex-cli', target: 'native', siteUrl: 'https://veltorouter.com/', apiKey: account.apiKey, model: 'gpt-5.5' },
    });
    // The connected agent moves to the top and offers its open action.
    expect(document.querySelector('[data-agent]')!.getAttribute('data-agent')).toBe('codex-cli');
    fireEvent.click(within(dialog).getByRole('button', { name: '打开终端' }));
    await waitFor(() => expect(fake.callsOf('relaunch_agent')).toEqual([{ name: 'relaunch_agent', args: { agentId: 'codex-cli' } }]));
    expect(screen.queryByRole('dialog')).toBeNull();
    expect(fake.events()).toContain('desktop.agent_configure_succeeded');
  });

  it('disables every agent button while a flow runs and shows the step on the active row', async () => {
    const fake = signedIn({ 'claude-cli': installed('claude-cli') });
    fake.hold('smoke_test');
    await mount(fake);
    fireEvent.click(within(row('claude-cli')).getByRole('button', { name: '一键接入' }));
    await waitFor(() => expect(fake.callsOf('smoke_test')).toHaveLength(1));
    expect(within(row('claude-cli')).getByText('步骤 2/2 · 正在验证模型连接')).toBeTruthy();
    expect(within(row('claude-cli')).getByRole('button', { name: '接入中' })).toHaveProperty('disabled', true);
    expect(within(row('codex-desktop')).getByRole('button', { name: '下载' })).toHaveProperty('disabled', true);
  });

  it('drops a connect result that arrives after the user logged out', async () => {
    const fake = signedIn({ 'codex-cli': installed('codex-cli') });
    fake.hold('smoke_test');
    await mount(fake);
    fireEvent.click(within(row('codex-cli')).getByRole('button', { name: '一键接入' }));
    await waitFor(() => expect(fake.callsOf('smoke_test')).toHaveLength(1));
    fireEvent.click(screen.getByRole('button', { name: '账户菜单' }));
    fireEvent.click(screen.getByRole('menuitem', { name: '退出账号' }));
    await waitFor(() => expect(document.querySelector('[data-view="login"]')).toBeTruthy());
    const [smoke] = fake.held('smoke_test');
    await act(async () => smoke!.resolve({ ok: true, status: 200, message: '路由验证通过。' }));
    expect(fake.events()).not.toContain('install.succeeded');
    expect(screen.queryByRole('dialog', { name: '接入成功' })).toBeNull();
  });

  it('offers 一键汉化 only in the Codex app menu on Windows', async () => {
    const fake = signedIn({ 'codex-desktop': installed('codex-desktop', true), 'claude-desktop': installed('claude-desktop', true) });
    await mount(fake);
    const menuOf = (id: string) => {
      fireEvent.click(within(row(id)).getByRole('button', { name: '更多操作' }));
      const items = within(row(id)).getAllByRole('menuitem').map((item) => item.textContent);
      fireEvent.mouseDown(document.body);
      return items;
    };
    expect(menuOf('codex-desktop')).toEqual(['重新接入', '断开 RivuzEzeded', '一键汉化', '状态诊断']);
    expect(menuOf('claude-desktop')).toEqual(['重新接入', '断开 RivuzEzeded', '状态诊断']);
    expect(within(row('codex-desktop')).queryByRole('menu')).toBeNull();
    cleanup();
    const linux = signedIn({ 'codex-desktop': installed('codex-desktop', true) });
    await mount(linux, 'Linux x86_64');
    expect(menuOf('codex-desktop')).toEqual(['重新接入', '断开 RivuzEzeded', '状态诊断']);
  });

  it('opens the insufficient-balance dialog instead of the agent', async () => {
    const fake = signedIn({ 'codex-desktop': installed('codex-desktop', true) }, { get_wallet_balance: { balance: 0.05, currency: 'CNY' } });
    await mount(fake);
    await waitFor(() => expect(fake.callsOf('get_wallet_balance').length).toBeGreaterThan(0));
    await act(async () => undefined);
    fireEvent.click(within(row('codex-desktop')).getByRole('button', { name: '打开应用' }));
    const dialog = await screen.findByRole('dialog', { name: '钱包余额不足' });
    expect(within(dialog).queryByRole('button', { name: '关闭' })).toBeNull();
    fireEvent.click(within(dialog).getByRole('button', { name: '去充值' }));
    expect(screen.queryByRole('dialog', { name: '钱包余额不足' })).toBeNull();
    const topUp = fake.payloads().find((p) => p.event === 'billing.buy_modal_requested');
    expect(topUp?.properties).toMatchObject({ source: 'open_app_balance_modal' });
    expect(fake.callsOf('relaunch_agent')).toEqual([]);
  });

  it('turns the not-detected dialog to its contact view and back, and offers the download', async () => {
    const fake = signedIn({ 'claude-desktop': installed('claude-desktop') });
    await mount(fake);
    fake.answer('detect_agent', ({ agentId }: Record<string, unknown>) => detection(agentId as string));
    fake.answer('open_agent_install', { installed: false, installedByInstaller: false, requiresManualAction: true, message: '', actions: [] });
    fireEvent.click(within(row('claude-desktop')).getByRole('button', { name: '一键接入' }));
    const dialog = await screen.findByRole('dialog', { name: '未检测到 Claude 客户端' });
    expect(dialog.textContent).toContain('请确认 Claude 客户端 是否安装成功。若已安装请重新检测，仍有问题可联系客服。');
    fireEvent.click(within(dialog).getByRole('button', { name: '仍有问题？点此联系客服' }));
    const contact = screen.getByRole('dialog', { name: '未检测到 Claude 客户端' });
    expect(within(contact).getByAltText('扫码联系客服')).toBeTruthy();
    fireEvent.click(within(contact).getByRole('button', { name: '返回' }));
    fireEvent.click(within(screen.getByRole('dialog')).getByRole('button', { name: '下载应用' }));
    await waitFor(() => expect(fake.callsOf('open_agent_install')).toHaveLength(1));
    await waitFor(() => expect(document.querySelector('.banner')!.textContent).toContain('Claude 客户端 安装说明已打开'));
    expect(within(row('claude-desktop')).getByRole('button', { name: '一键接入' })).toBeTruthy();
  });
});

describe('the connected row menu', () => {
  it('diagnoses a connected agent to its result dialog', async () => {
    const fake = signedIn({ 'claude-cli': installed('claude-cli', true) });
    await mount(fake);
    fireEvent.click(within(row('claude-cli')).getByRole('button', { name: '更多操作' }));
    fireEvent.click(within(row('claude-cli')).getByRole('menuitem', { name: '状态诊断' }));
    const dialog = await screen.findByRole('dialog', { name: '状态诊断结果' }, { timeout: 3000 });
    expect(dialog.textContent).toContain('状态正常');
    expect(dialog.textContent).toContain('Claude Code 命令行 当前未发现问题。');
    expect(within(dialog).getAllByRole('listitem').map((li) => li.textContent)).toEqual(['本地安装状态', 'RivuzEzeded 配置状态', '全局环境变量覆盖风险', 'RivuzEzeded 网关连通性']);
    expect(fake.callsOf('smoke_test')[0]!.args).toEqual({ options: { apiBaseUrl: 'https://api.veltorouter.com/v1', apiKey: account.apiKey, model: 'claude-sonnet-4-6' } });
    // The round close button and the dialog's own "关闭" both close it.
    expect(within(dialog).getAllByRole('button', { name: '关闭' })).toHaveLength(2);
    fireEvent.click(within(dialog).getAllByRole('button', { name: '关闭' })[1]!);
    expect(screen.queryByRole('dialog')).toBeNull();
  });

  it('disconnects claude-desktop with the restart line, and claude-cli without it', async () => {
    for (const [id, lead] of [
      ['claude-desktop', '已恢复原配置。 如 Claude 客户端 仍显示旧状态，请退出并重新打开。'],
      ['claude-cli', '已恢复原配置。'],
    ] as const) {
      const fake = signedIn({ [id]: installed(id, true) });
      await mount(fake);
      fake.answer('detect_agent', ({ agentId }: Record<string, unknown>) => installed(agentId as string, false));
      fireEvent.click(within(row(id)).getByRole('button', { name: '更多操作' }));
      fireEvent.click(within(row(id)).getByRole('menuitem', { name: '断开 RivuzEzeded' }));
      const dialog = await screen.findByRole('dialog', { name: '已断开 RivuzEzeded' });
      expect(dialog.querySelector('.dialog-lead')!.textContent).toBe(lead);
      expect(fake.callsOf('restore_agent_config')[0]!.args).toEqual({ agentId: id, target: 'native' });
      expect(document.querySelector('.banner')!.textContent).toContain('已断开 RivuzEzeded');
      fireEvent.click(within(dialog).getByRole('button', { name: '我知道了' }));
      expect(within(row(id)).getByRole('button', { name: '重新接入' })).toBeTruthy();
      cleanup();
    }
  });

  it('keeps the localize dialog open while the localizer runs', async () => {
    const fake = signedIn({ 'codex-desktop': installed('codex-desktop', true) });
    fake.hold('localize_codex_zh_cn');
    await mount(fake);
    fireEvent.click(within(row('codex-desktop')).getByRole('button', { name: '更多操作' }));
    fireEvent.click(within(row('codex-desktop')).getByRole('menuitem', { name: '一键汉化' }));
    const dialog = await screen.findByRole('dialog', { name: '一键汉化 Codex' });
    fireEvent.click(within(dialog).getByRole('button', { name: '切换' }));
    await waitFor(() => expect(within(dialog).getByRole('button', { name: '正在汉化' })).toHaveProperty('disabled', true));
    expect(dialog.textContent).toContain('请稍候，马上完成');
    expect(within(dialog).getByRole('button', { name: '关闭' })).toHaveProperty('disabled', true);
    fireEvent.click(dialog.parentElement!);
    expect(screen.getByRole('dialog', { name: '一键汉化 Codex' })).toBeTruthy();
    expect(within(row('claude-desktop')).getByRole('button', { name: '下载' })).toHaveProperty('disabled', true);
    const [call] = fake.held('localize_codex_zh_cn');
    await act(async () => call!.resolve({ localized: true, patchRoot: 'p', launcherPath: 'l', sourceAppDir: null, output: [] }));
    await waitFor(() => expect(screen.queryByRole('dialog', { name: '一键汉化 Codex' })).toBeNull());
    expect(document.querySelector('.banner')!.textContent).toContain('一键汉化完成');
    expect(screen.getByText('已切换为 Codex 简体中文')).toBeTruthy();
  });
});
