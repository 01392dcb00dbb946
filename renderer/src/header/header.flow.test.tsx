// @vitest-environment jsdom
import { cleanup, fireEvent, screen, waitFor, within } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { currentView, mainView, renderPage, signedInAccount } from './testing/renderPage';

const site = 'https://veltorouter.com/';
const unauthorized = 'Wallet balance failed with HTTP 401: invalid token';
const accountOptions = { siteUrl: site, authToken: 'session-token-1', apiKey: 'sk-velto-first-key' };

afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
});

function toast(): string | null {
  return document.querySelector('.toast')?.textContent ?? null;
}

function openMenu() {
  fireEvent.click(screen.getByRole('button', { name: '账户菜单' }));
  return screen.getByRole('menu');
}

function menuItem(name: string | RegExp) {
  return within(screen.getByRole('menu')).getByRole('menuitem', { name });
}

describe('account reads after a restore', () => {
  it('shows the wallet, merges the profile into the account and saves it', async () => {
    const { fake } = renderPage();
    await mainView();
    await waitFor(() => expect(screen.getByTestId('wallet-balance').textContent).toBe('¥1,234.50'));
    await waitFor(() => expect(fake.callsOf('save_login_session')).toHaveLength(1));
    expect(fake.callsOf('save_login_session')[0]!.args).toEqual({
      siteUrl: site,
      account: { ...signedInAccount, username: '13800000000' },
    });
    expect(fake.callsOf('get_wallet_balance')[0]!.args).toEqual({ options: accountOptions });
    expect(fake.callsOf('get_user_profile')[0]!.args).toEqual({ options: accountOptions });
    openMenu();
    expect(menuItem('复制账号名：13800000000')).toBeTruthy();
  });

  it.each([
    ['the wallet read', { get_wallet_balance: { fail: unauthorized } }],
    ['both reads', { get_wallet_balance: { fail: unauthorized }, get_user_profile: { fail: 'HTTP 401 Unauthorized' } }],
    ['the profile read', { get_user_profile: { fail: 'invalid_bearer_token' } }],
  ])('ends the session once when %s is refused, without merging the profile', async (_name, answers) => {
    const { fake } = renderPage({ answers });
    await waitFor(() => expect(fake.callsOf('clear_login_session')).toHaveLength(1));
    await waitFor(() => expect(currentView()).toBe('login'));
    expect(fake.callsOf('save_login_session')).toHaveLength(0);
  });

  it('keeps "--" and says nothing when the wallet read fails otherwise', async () => {
    const { fake } = renderPage({ answers: { get_wallet_balance: { fail: 'Wallet balance request failed: dns' } } });
    await mainView();
    await waitFor(() => expect(fake.callsOf('save_login_session')).toHaveLength(1));
    expect(screen.getByTestId('wallet-balance').textContent).toBe('--');
    expect(toast()).toBeNull();
  });

  it('drops reads that answer after the user logged out', async () => {
    const { fake } = renderPage({ hold: ['get_wallet_balance', 'get_user_profile'] });
    await mainView();
    await waitFor(() => expect(fake.calls.filter((c) => c.name.startsWith('get_') && c.name !== 'get_model_discounts')).toHaveLength(2));
    openMenu();
    fireEvent.click(menuItem('退出账号'));
    expect(currentView()).toBe('login');
    for (const call of fake.held('get_wallet_balance')) call.reject(unauthorized);
    for (const call of fake.held('get_user_profile')) call.resolve({ userId: 'u-100', phone: '139' });
    await new Promise((resolve) => setTimeout(resolve, 0));
    expect(fake.callsOf('save_login_session')).toHaveLength(0);
    // Only the user's own logout cleared the session; the late refusal ended nothing more.
    expect(fake.callsOf('clear_login_session')).toHaveLength(1);
  });
});

describe('discounts', () => {
  it('reads the live discount, and a hovered provider names its own', async () => {
    const { fake } = renderPage();
    await mainView();
    const text = () => screen.getByTestId('discount-text').textContent;
    await waitFor(() => expect(text()).toBe('实时折扣：GPT 2折'));
    expect(fake.callsOf('get_model_discounts')[0]!.args).toEqual({ options: accountOptions });
    const claude = screen.getByRole('button', { name: 'Claude' });
    fireEvent.pointerEnter(claude);
    expect(text()).toBe('实时折扣：Claude 3.5折');
    fireEvent.pointerLeave(claude);
    expect(text()).toBe('实时折扣：GPT 2折');
    fireEvent.pointerEnter(screen.getByRole('button', { name: 'Gemini' }));
    expect(text()).toBe('实时折扣：Gemini --');
  });

  it('ends the session when the discounts are refused, and clears them on another failure', async () => {
    const refused = renderPage({ answers: { get_model_discounts: { fail: 'Provider discounts failed for anthropic: HTTP 401' } } });
    await waitFor(() => expect(currentView()).toBe('login'));
    expect(refused.fake.callsOf('clear_login_session')).toHaveLength(1);
    cleanup();
    renderPage({ answers: { get_model_discounts: { fail: 'Provider discounts request failed for openai: timeout' } } });
    await mainView();
    await waitFor(() => expect(screen.getByTestId('discount-text').textContent).toBe('实时折扣：GPT --'));
    expect(currentView()).toBe('main');
  });
});

describe('wallet refresh', () => {
  it('refreshes, tells so, and ignores clicks until 600 ms after the read settled', async () => {
    const { fake, clock } = renderPage({ answers: { get_wallet_balance: { balance: 5, currency: 'JPY' } } });
    await mainView();
    await waitFor(() => expect(screen.getByTestId('wallet-balance').textContent).toBe('JPY 5.00'));
    fake.answer('get_wallet_balance', { balance: 99.999, currency: 'USD' });
    fake.hold('get_wallet_balance');
    const button = screen.getByRole('button', { name: '刷新余额' }) as HTMLButtonElement;
    fireEvent.click(button);
    fireEvent.click(button);
    const [call, ...extra] = fake.held('get_wallet_balance');
    expect(extra).toHaveLength(0);
    expect(button.disabled).toBe(true);
    expect(button.className).toContain('is-spinning');
    call!.resolve({ balance: 99.999, currency: 'USD' });
    await waitFor(() => expect(toast()).toBe('余额已更新'));
    expect(screen.getByTestId('wallet-balance').textContent).toBe('$100.00');
    fireEvent.click(button);
    expect(fake.held('get_wallet_balance')).toHaveLength(0);
    await clock.advance(599);
    expect(button.disabled).toBe(true);
    await clock.advance(1);
    expect(button.disabled).toBe(false);
    expect(button.className).not.toContain('is-spinning');
    const events = fake.events().filter((e) => e.startsWith('desktop.wallet_refresh'));
    expect(events).toEqual(['desktop.wallet_refresh_started', 'desktop.wallet_refresh_succeeded']);
    const succeeded = fake.payloads().find((p) => p.event === 'desktop.wallet_refresh_succeeded')!;
    expect(succeeded.properties).toMatchObject({ currency: 'USD', balance: 99.999 });
  });

  it('says so when the refresh fails, and ends the session when it is refused', async () => {
    const { fake } = renderPage();
    await mainView();
    await waitFor(() => expect(fake.callsOf('save_login_session')).toHaveLength(1));
    fake.fail('get_wallet_balance', 'Wallet balance request failed: connection refused');
    fireEvent.click(screen.getByRole('button', { name: '刷新余额' }));
    await waitFor(() => expect(toast()).toBe('余额刷新失败，请稍后再试'));
    expect(fake.events()).toContain('desktop.wallet_refresh_failed');
    expect(screen.getByTestId('wallet-balance').textContent).toBe('¥1,234.50');
    cleanup();
    const second = renderPage();
    await mainView();
    await waitFor(() => expect(second.fake.callsOf('save_login_session')).toHaveLength(1));
    second.fake.fail('get_wallet_balance', unauthorized);
    fireEvent.click(screen.getByRole('button', { name: '刷新余额' }));
    await waitFor(() => expect(currentView()).toBe('login'));
    expect(second.fake.events()).not.toContain('desktop.wallet_refresh_failed');
  });
});

describe('site pages', () => {
  const bridged = { authToken: 'session-token-1', userId: 'u-100', username: '13800000000' };

  it.each([
    ['充值', () => fireEvent.click(screen.getByRole('button', { name: '充值' })), '/dashboard?buy=1', 'dashboard_buy'],
    ['邀请返现', () => fireEvent.click(screen.getByRole('button', { name: /邀请返现/ })), '/share', 'share'],
    ['控制台', () => (openMenu(), fireEvent.click(menuItem('控制台'))), '/dashboard', 'dashboard'],
    ['the discount button', () => fireEvent.click(screen.getByTestId('discount-text')), '/#live-discounts', 'discount_chart'],
    ['a provider mark', () => fireEvent.click(screen.getByRole('button', { name: 'Gemini' })), '/#live-discounts', 'discount_chart'],
  ])('%s opens its page through the site bridge, or in the webview when that fails', async (_name, click, path, page) => {
    const { fake } = renderPage();
    await mainView();
    await waitFor(() => expect(fake.callsOf('save_login_session')).toHaveLength(1));
    click();
    await waitFor(() => expect(fake.callsOf('open_site_page')).toHaveLength(1));
    expect(fake.callsOf('open_site_page')[0]!.args).toEqual({ options: { siteUrl: site, path, ...bridged } });
    const opened = fake.payloads().filter((p) => p.event === 'desktop.external_page_opened');
    expect(opened.map((p) => (p.properties as { page: string }).page)).toEqual([page]);
    expect(screen.queryByRole('menu')).toBeNull();

    const open = vi.spyOn(window, 'open').mockImplementation(() => null);
    fake.fail('open_site_page', 'Could not open external URL: No such file or directory');
    click();
    await waitFor(() => expect(open).toHaveBeenCalledWith(new URL(path, site).toString(), '_blank'));
    await waitFor(() => expect(toast()).toBe('已打开浏览器：Could not open external URL: No such file or directory'));
  });

  it('sends the top-up request event with its source', async () => {
    const { fake } = renderPage();
    await mainView();
    fireEvent.click(screen.getByRole('button', { name: '充值' }));
    const requested = fake.payloads().filter((p) => p.event === 'billing.buy_modal_requested');
    expect(requested.map((p) => p.properties)).toEqual([expect.objectContaining({ source: 'desktop_wallet_card' })]);
  });
});

describe('invite button', () => {
  it('moves from the bounce to the soft nudge once used, and remembers it', async () => {
    renderPage();
    await mainView();
    const invite = screen.getByRole('button', { name: /邀请返现/ });
    expect(invite.className).toContain('is-fresh');
    expect(invite.getAttribute('title')).toBe('邀请好友得返现');
    fireEvent.click(invite);
    expect(invite.className).toContain('is-engaged');
    expect(window.localStorage.getItem('rivuzezeded.invite.engaged')).toBe('1');
    cleanup();
    renderPage({ keepStorage: true });
    await mainView();
    expect(screen.getByRole('button', { name: /邀请返现/ }).className).toContain('is-engaged');
  });
});

describe('account menu and dialogs', () => {
  it('copies the account name, shows "已复制" for 1500 ms after the last copy, and closes on a click beside it', async () => {
    const writeText = vi.fn(() => Promise.resolve());
    Object.defineProperty(navigator, 'clipboard', { configurable: true, value: { writeText } });
    const { fake, clock } = renderPage();
    await mainView();
    await waitFor(() => expect(fake.callsOf('save_login_session')).toHaveLength(1));
    openMenu();
    const name = menuItem('复制账号名：13800000000');
    expect(name.getAttribute('title')).toBe('点击复制账号名');
    fireEvent.click(name);
    expect(writeText).toHaveBeenCalledWith('13800000000');
    await waitFor(() => expect(within(name).getByText('已复制')).toBeTruthy());
    await clock.advance(1000);
    fireEvent.click(name);
    await waitFor(() => expect(writeText).toHaveBeenCalledTimes(2));
    await clock.advance(1499);
    expect(within(name).queryByText('已复制')).not.toBeNull();
    await clock.advance(1);
    expect(within(name).getByText('复制')).toBeTruthy();
    fireEvent.pointerDown(document.body);
    expect(screen.queryByRole('menu')).toBeNull();
  });

  it('opens the about and contact dialogs from the menu and the contact button', async () => {
    renderPage();
    await mainView();
    openMenu();
    fireEvent.click(menuItem('关于 RivuzEzeded'));
    expect(screen.queryByRole('menu')).toBeNull();
    const about = screen.getByRole('dialog', { name: '关于 RivuzEzeded' });
    expect(within(about).getByText('核心保障')).toBeTruthy();
    fireEvent.click(within(about).getByRole('button', { name: '关闭' }));
    expect(screen.queryByRole('dialog')).toBeNull();

    openMenu();
    fireEvent.click(menuItem('联系客服'));
    expect(screen.getByRole('dialog', { name: '联系客服' })).toBeTruthy();
    fireEvent.click(document.querySelector('.dialog-overlay')!);
    expect(screen.queryByRole('dialog')).toBeNull();

    const contact = screen.getByRole('button', { name: '联系客服' });
    expect(contact.getAttribute('title')).toBe('遇到问题？联系客服');
    fireEvent.click(contact);
    expect(within(screen.getByRole('dialog', { name: '联系客服' })).getByAltText('扫码联系客服')).toBeTruthy();
  });

  it('logs out from the menu', async () => {
    const { fake } = renderPage();
    await mainView();
    openMenu();
    fireEvent.click(menuItem('退出账号'));
    expect(currentView()).toBe('login');
    expect(fake.events()).toContain('desktop.logout_clicked');
  });
});

describe('contact QR image', () => {
  it("switches to the site's copy once it has loaded, and keeps the built-in one when it cannot", async () => {
    const loads: { src: string; onload: (() => void) | null; onerror: (() => void) | null }[] = [];
    vi.stubGlobal(
      'Image',
      class {
        onload: (() => void) | null = null;
        onerror: (() => void) | null = null;
        set src(value: string) {
          loads.push({ src: value, onload: this.onload, onerror: this.onerror });
        }
      },
    );
    try {
      renderPage();
      await mainView();
      const qr = () => (screen.getByAltText('扫码联系客服') as HTMLImageElement).getAttribute('src');
      fireEvent.click(screen.getByRole('button', { name: '联系客服' }));
      const builtIn = qr();
      await waitFor(() => expect(loads).toHaveLength(1));
      expect(loads[0]!.src).toBe('https://veltorouter.com/contact-qr.png');
      loads[0]!.onerror?.();
      await new Promise((resolve) => setTimeout(resolve, 0));
      expect(qr()).toBe(builtIn);
      fireEvent.click(screen.getByRole('button', { name: '关闭' }));
      fireEvent.click(screen.getByRole('button', { name: '联系客服' }));
      await waitFor(() => expect(loads).toHaveLength(2));
      loads[1]!.onload?.();
      await waitFor(() => expect(qr()).toBe('https://veltorouter.com/contact-qr.png'));
    } finally {
      vi.unstubAllGlobals();
    }
  });
});
