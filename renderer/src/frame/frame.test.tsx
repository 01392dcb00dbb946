// @vitest-environment jsdom
import { act, cleanup, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { afterEach, describe, expect, it } from 'vitest';
import type { LoginResult } from '../core/records';
import { guardedStorage } from '../core/storage';
import { createFakeClock } from '../testing/fakeClock';
import { createFakeCore } from '../testing/fakeCore';
import { memoryStorage, renderPage } from '../testing/renderPage';
import { PageBanner } from './Banner';
import { Dialog } from './Dialog';
import { DragStrip } from './DragStrip';
import { createFrame } from './frame';
import { createAppStore } from './store';

afterEach(cleanup);

const site = 'https://veltorouter.com/';
const saved: LoginResult = { apiKey: 'sk-velto-saved1', authToken: 'tok-1', userId: 'u-7', keyId: 'k-7' };
const frameEvents = ['desktop.app_started', 'desktop.auth_session_restored', 'desktop.auth_session_restore_failed'];

const view = () => document.querySelector('[data-view]')?.getAttribute('data-view');

describe('start-up', () => {
  it('without a saved session: the login view, one start event, one session read', async () => {
    const { core } = renderPage({ load_login_session: null });
    await waitFor(() => expect(core.callsOf('load_login_session')).toHaveLength(1));
    await act(async () => undefined);
    expect(view()).toBe('login');
    expect(core.callsOf('load_login_session')[0]!.args).toEqual({ siteUrl: site });
    expect(core.events().filter((e) => frameEvents.includes(e))).toEqual(['desktop.app_started']);
    // The start event comes before the session read.
    expect(core.calls.findIndex((c) => c.name === 'track_telemetry_event')).toBeLessThan(
      core.calls.findIndex((c) => c.name === 'load_login_session'),
    );
    const started = core.payloads()[0]!;
    expect(started.properties).toEqual({ routerEnv: 'prod', platform: 'win32' });
    expect(started.user).toEqual({ userId: null, authState: 'anonymous', subscriptionType: null, hasPaidLocalClaudeOauth: null });
  });

  it('with a saved session: the main view and the restore event as that user', async () => {
    const { core, frame } = renderPage({ load_login_session: saved });
    await waitFor(() => expect(view()).toBe('main'));
    expect(frame.getState().frame.account).toEqual(saved);
    expect(core.events().filter((e) => frameEvents.includes(e))).toEqual(['desktop.app_started', 'desktop.auth_session_restored']);
    const restored = core.payloads().find((p) => p.event === 'desktop.auth_session_restored')!;
    expect(restored.properties).toEqual({ routerEnv: 'prod', billingMode: null, hasKeyId: true });
    expect(restored.user).toMatchObject({ userId: 'u-7', authState: 'authenticated' });
    expect(core.callsOf('load_login_session')).toHaveLength(1);
  });

  it('a session that cannot be read: the failure event and the banner, with the mapped text', async () => {
    const { core } = renderPage({ load_login_session: { fail: 'Failed to read login session: connection reset' } });
    await screen.findByText('恢复登录失败');
    expect(screen.getByText('网络连接异常，请检查网络后重试。')).toBeTruthy();
    expect(view()).toBe('login');
    const failed = core.payloads().find((p) => p.event === 'desktop.auth_session_restore_failed')!;
    expect(failed.properties).toEqual({ routerEnv: 'prod', errorMessage: '网络连接异常，请检查网络后重试。' });
  });

  it('drops a restore that settles after the view was torn down', async () => {
    const core = createFakeCore();
    core.hold('load_login_session');
    const page = renderPage({}, { core });
    await waitFor(() => expect(core.callsOf('load_login_session')).toHaveLength(1));
    page.unmount();
    await act(async () => core.held('load_login_session')[0]!.resolve(saved));
    expect(page.frame.getState().frame.view).toBe('login');
    expect(page.frame.getState().frame.account).toBeNull();
    expect(core.events()).toEqual(['desktop.app_started']);
  });

  it('still starts and works without local storage; every event then has a device id of its own', async () => {
    const broken = guardedStorage(() => {
      throw new DOMException('denied', 'SecurityError');
    });
    const { core } = renderPage({ load_login_session: saved }, { storage: broken });
    await waitFor(() => expect(view()).toBe('main'));
    const ids = core.payloads().map((p) => p.deviceId);
    expect(ids.length).toBeGreaterThanOrEqual(2);
    expect(new Set(ids).size).toBe(ids.length);
  });
});

function bareFrame(answers = {}) {
  const core = createFakeCore(answers);
  const frame = createFrame(createAppStore(), { invoke: core.invoke, storage: memoryStorage(), clock: createFakeClock() });
  return { core, frame };
}

describe('the ways back to the login screen', () => {
  it('a forced logout runs once however many reads fail, and again after the next login', async () => {
    const { core, frame } = bareFrame();
    frame.signIn(saved);
    frame.dispatch({ type: 'frame/walletSet', wallet: { balance: 3, currency: 'CNY' } });
    frame.dispatch({ type: 'header/changed', patch: { userMenuOpen: true } });
    frame.dispatch({ type: 'login/phone', text: '138 0000' });
    frame.showBanner({ kind: 'info', title: 't', text: 'x' });
    frame.forceLogout();
    frame.forceLogout();
    expect(core.callsOf('clear_login_session')).toHaveLength(1);
    const state = frame.getState();
    expect(state.frame).toMatchObject({ view: 'login', account: null, wallet: null, discounts: null, banner: null });
    expect(state.header.userMenuOpen).toBe(false);
    // The login form stays as it was, and no message is shown.
    expect(state.login.phone).toBe('1380000');
    expect(state.frame.toast).toBeNull();
    expect(core.events()).toEqual([]);

    frame.signIn(saved);
    frame.forceLogout();
    expect(core.callsOf('clear_login_session')).toHaveLength(2);
  });

  it('a failed clear leaves the page logged out and says so', async () => {
    const { frame } = bareFrame({ clear_login_session: { fail: 'Access is denied' } });
    frame.signIn(saved);
    frame.forceLogout();
    await waitFor(() => expect(frame.getState().frame.banner?.title).toBe('清除登录状态失败'));
    expect(frame.getState().frame.banner).toMatchObject({ kind: 'error', text: '没有足够的权限完成操作，请检查系统权限设置。' });
    expect(frame.getState().frame.view).toBe('login');
  });

  it('the user logout sends its event, clears the guard and resets the form and the agents', () => {
    const { core, frame } = bareFrame();
    frame.signIn(saved);
    frame.forceLogout();
    frame.dispatch({ type: 'login/phone', text: '13800000000' });
    frame.dispatch({ type: 'login/mode', mode: 'email' });
    frame.dispatch({ type: 'agents/activated', agentId: 'claude-cli', phase: 'failed' });
    frame.logout();
    expect(core.events()).toEqual(['desktop.logout_clicked']);
    expect(core.payloads()[0]!.properties).toEqual({ routerEnv: 'prod', agentPhase: 'failed', activeAgentId: 'claude-cli' });
    const state = frame.getState();
    expect(state.login).toMatchObject({ mode: 'phone', phone: '', clipboardTried: false });
    expect(state.agents).toMatchObject({ phases: {}, activeAgentId: 'codex-desktop', step: 0 });
    expect(state.frame.view).toBe('login');
    expect(core.callsOf('clear_login_session')).toHaveLength(2);
    // The guard is clear: the next session's forced logout runs.
    frame.signIn(saved);
    frame.forceLogout();
    expect(core.callsOf('clear_login_session')).toHaveLength(3);
  });

  it('saves an account only when it has an API key, and names a failed save', async () => {
    const { core, frame } = bareFrame({ save_login_session: { fail: 'Failed to write login-session.json: No space left on device' } });
    await frame.saveAccount({ apiKey: '' });
    expect(core.callsOf('save_login_session')).toHaveLength(0);
    await frame.saveAccount(saved);
    expect(core.callsOf('save_login_session')[0]!.args).toEqual({ siteUrl: site, account: saved });
    expect(frame.getState().frame.banner).toMatchObject({ kind: 'error', title: '登录状态保存失败' });
  });
});

describe('toast', () => {
  it('replaces the shown toast and goes 2600 ms after it was last set', async () => {
    const { frame, clock } = renderPage();
    act(() => frame.showToast('第一条'));
    expect(screen.getByRole('status').textContent).toBe('第一条');
    act(() => clock.advance(2000));
    act(() => frame.showToast('第二条'));
    expect(screen.getByRole('status').textContent).toBe('第二条');
    act(() => clock.advance(2599));
    expect(screen.queryByText('第二条')).not.toBeNull();
    act(() => clock.advance(1));
    expect(screen.queryByText('第二条')).toBeNull();
    expect(screen.queryByText('第一条')).toBeNull();
  });

  it('restarts the timer when the same text is set again, and clears it when the view goes', () => {
    const { frame, clock, unmount } = renderPage();
    act(() => frame.showToast('同一条'));
    act(() => clock.advance(2000));
    act(() => frame.showToast('同一条'));
    act(() => clock.advance(2000));
    expect(screen.queryByText('同一条')).not.toBeNull();
    unmount();
    expect(clock.pending()).toBe(0);
  });
});

describe('banner', () => {
  it('shows its title and text, or its segments with links, and its close button clears it', () => {
    const { frame } = bareFrame();
    let followed = 0;
    const close = () => frame.clearBanner();
    frame.showBanner({
      kind: 'error',
      title: '需要安装',
      text: 'unused',
      sticky: true,
      segments: ['请先', { label: '下载安装包', action: () => followed++ }, '再继续。'],
    });
    const { rerender } = render(<PageBanner banner={frame.getState().frame.banner} onClose={close} />);
    expect(screen.getByText('需要安装').tagName).toBe('STRONG');
    expect(screen.queryByText('unused')).toBeNull();
    fireEvent.click(screen.getByRole('button', { name: '下载安装包' }));
    expect(followed).toBe(1);
    // A sticky banner outlives clearTransientBanner, but not its close button.
    frame.clearTransientBanner();
    expect(frame.getState().frame.banner?.title).toBe('需要安装');
    fireEvent.click(screen.getByRole('button', { name: '关闭提示' }));
    expect(frame.getState().frame.banner).toBeNull();
    rerender(<PageBanner banner={frame.getState().frame.banner} onClose={close} />);
    expect(screen.queryByText('需要安装')).toBeNull();
  });

  it('clearTransientBanner clears any banner that is not sticky', () => {
    const { frame } = bareFrame();
    frame.showBanner({ kind: 'success', title: '已断开', text: '已恢复到官方配置。' });
    frame.clearTransientBanner();
    expect(frame.getState().frame.banner).toBeNull();
  });
});

describe('dialog', () => {
  it('is a labelled modal card; the overlay closes it, the card does not', () => {
    let closed = 0;
    render(
      <Dialog title="关于 RivuzEzeded" onClose={() => closed++}>
        <p>正文</p>
      </Dialog>,
    );
    const dialog = screen.getByRole('dialog', { name: '关于 RivuzEzeded' });
    expect(dialog.getAttribute('aria-modal')).toBe('true');
    fireEvent.click(screen.getByText('正文'));
    expect(closed).toBe(0);
    fireEvent.click(dialog.parentElement!);
    expect(closed).toBe(1);
    fireEvent.click(screen.getByRole('button', { name: '关闭' }));
    expect(closed).toBe(2);
  });

  it('can keep its overlay still, give the overlay its own action, or go without a close button', () => {
    let closed = 0;
    let putOff = 0;
    const { rerender } = render(
      <Dialog title="钱包余额不足" onClose={() => closed++} overlay="none" closeButton={false}>
        <p>x</p>
      </Dialog>,
    );
    fireEvent.click(screen.getByRole('dialog').parentElement!);
    expect(closed).toBe(0);
    expect(screen.queryByRole('button', { name: '关闭' })).toBeNull();
    rerender(
      <Dialog title="发现新版本" overlay={() => putOff++} closeButton={false}>
        <p>x</p>
      </Dialog>,
    );
    fireEvent.click(screen.getByRole('dialog').parentElement!);
    expect(putOff).toBe(1);
  });
});

describe('drag strip', () => {
  it('asks the shell to drag on the primary button only and ignores a failure', async () => {
    const core = createFakeCore({ 'window.start_dragging': { fail: 'window not found' } });
    const frame = createFrame(createAppStore(), { invoke: core.invoke, storage: memoryStorage() });
    const { container } = render(<DragStrip startDragging={frame.shell.startDragging} />);
    const strip = container.querySelector('[data-drag-region]')!;
    fireEvent.mouseDown(strip, { button: 2 });
    fireEvent.mouseDown(strip, { button: 0 });
    await act(async () => undefined);
    expect(core.calls).toEqual([{ name: 'window.start_dragging', args: {} }]);
  });
});
