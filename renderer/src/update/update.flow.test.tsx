// @vitest-environment jsdom
import { cleanup, fireEvent, screen, waitFor, within } from '@testing-library/react';
import { afterEach, describe, expect, it } from 'vitest';
import { mainView, renderPage } from '../header/testing/renderPage';

function release(version: string, desktopUpdate: unknown, rid = 7) {
  return { rid, version, notes: '修复了若干问题', rawJson: { version, desktop_update: desktopUpdate } };
}

const prompt = { mode: 'prompt', title: '新版来了', message: '更稳更快。' };

afterEach(cleanup);

function toast(): string | null {
  return document.querySelector('.toast')?.textContent ?? null;
}

const dialog = () => screen.queryByRole('dialog');
const topButton = () => document.querySelector<HTMLButtonElement>('.update-button');
const overlay = () => document.querySelector<HTMLElement>('.dialog-overlay')!;

async function settled(fake: { callsOf(name: string): unknown[] }, name: string, count = 1) {
  await waitFor(() => expect(fake.callsOf(name)).toHaveLength(count));
}

describe('update check on entering the main view', () => {
  it('opens a prompted release, shows the top bar button and lets the handle go', async () => {
    const { fake } = renderPage({ answers: { 'update.check': release('1.2.0', prompt) } });
    await mainView();
    const card = await screen.findByRole('dialog', { name: '新版来了' });
    expect(within(card).getByText('v1.2.0')).toBeTruthy();
    expect(within(card).getByText('更稳更快。')).toBeTruthy();
    expect(within(card).getByText('修复了若干问题')).toBeTruthy();
    expect(within(card).queryByRole('button', { name: '关闭' })).toBeNull();
    expect(topButton()!.textContent).toBe('更新 v1.2.0');
    await settled(fake, 'resources.close');
    expect(fake.callsOf('resources.close')[0]!.args).toEqual({ rid: 7 });
  });

  it.each([
    ['mode none', { mode: 'none' }],
    ['a capitalised mode', { mode: 'Force' }],
    ['no policy at all', undefined],
  ])('%s shows only the top bar button', async (_name, policy) => {
    const { fake } = renderPage({ answers: { 'update.check': release('1.2.0', policy) } });
    await mainView();
    await settled(fake, 'resources.close');
    expect(topButton()!.textContent).toBe('更新 v1.2.0');
    expect(dialog()).toBeNull();
  });

  it('shows nothing without a release, nor when the check fails', async () => {
    for (const answer of [null, { fail: 'Could not fetch the release manifest: connection refused' }]) {
      const { fake } = renderPage({ answers: { 'update.check': answer } });
      await mainView();
      await settled(fake, 'update.check');
      await new Promise((resolve) => setTimeout(resolve, 0));
      expect(topButton()).toBeNull();
      expect(dialog()).toBeNull();
      expect(toast()).toBeNull();
      cleanup();
    }
  });

  it('gives up after 12000 ms as if no check had been made, and closes the late handle', async () => {
    const { fake, clock } = renderPage({ hold: ['update.check'] });
    await mainView();
    await settled(fake, 'update.check');
    await clock.advance(11999);
    const [late] = fake.held('update.check');
    await clock.advance(1);
    late!.resolve(release('1.2.0', { mode: 'force' }, 9));
    await settled(fake, 'resources.close');
    expect(fake.callsOf('resources.close')[0]!.args).toEqual({ rid: 9 });
    expect(topButton()).toBeNull();
    expect(dialog()).toBeNull();
  });

  it('a release answered just inside the limit counts', async () => {
    const { fake, clock } = renderPage({ hold: ['update.check'] });
    await mainView();
    await settled(fake, 'update.check');
    await clock.advance(11999);
    fake.held('update.check')[0]!.resolve(release('1.2.0', prompt));
    await screen.findByRole('dialog', { name: '新版来了' });
  });
});

describe('putting an update off', () => {
  it('remembers the version: the next start shows only the button, a newer version opens again', async () => {
    renderPage({ answers: { 'update.check': release('1.2.0', prompt) } });
    await mainView();
    fireEvent.click(within(await screen.findByRole('dialog')).getByRole('button', { name: '稍后再说' }));
    expect(dialog()).toBeNull();
    expect(window.localStorage.getItem('rivuzezeded.update.dismissed.1.2.0')).toBe('1');
    cleanup();

    const again = renderPage({ keepStorage: true, answers: { 'update.check': release('1.2.0', prompt) } });
    await mainView();
    await settled(again.fake, 'resources.close');
    expect(topButton()!.textContent).toBe('更新 v1.2.0');
    expect(dialog()).toBeNull();
    cleanup();

    renderPage({ keepStorage: true, answers: { 'update.check': release('1.3.0', prompt) } });
    await mainView();
    expect(await screen.findByRole('dialog', { name: '新版来了' })).toBeTruthy();
  });

  it('a click on the overlay puts a prompted update off', async () => {
    renderPage({ answers: { 'update.check': release('1.2.0', prompt) } });
    await mainView();
    await screen.findByRole('dialog');
    fireEvent.click(overlay());
    expect(dialog()).toBeNull();
    expect(window.localStorage.getItem('rivuzezeded.update.dismissed.1.2.0')).toBe('1');
  });

  it('a forced update cannot be put off by the overlay or any button, and ignores a dismissal', async () => {
    window.localStorage.setItem('rivuzezeded.update.dismissed.2.0.0', '1');
    renderPage({ keepStorage: true, answers: { 'update.check': release('2.0.0', { mode: ' force ' }) } });
    await mainView();
    const card = await screen.findByRole('dialog', { name: '发现新版本' });
    expect(within(card).getByText('建议升级到最新版，获得更稳定的体验。')).toBeTruthy();
    expect(within(card).getAllByRole('button').map((b) => b.textContent)).toEqual(['立即更新']);
    fireEvent.click(overlay());
    expect(dialog()).not.toBeNull();
  });
});

describe('install', () => {
  it('installs after a second check, then restarts into the new version', async () => {
    const { fake } = renderPage({ answers: { 'update.check': release('1.2.0', prompt, 3) }, hold: ['update.download_and_install'] });
    await mainView();
    const card = await screen.findByRole('dialog');
    fake.answer('update.check', release('1.2.0', prompt, 4));
    fireEvent.click(within(card).getByRole('button', { name: '立即更新' }));
    await settled(fake, 'update.download_and_install');
    const [installing] = fake.held('update.download_and_install');
    expect(installing!.args).toEqual({ rid: 4 });
    expect((within(card).getByRole('button', { name: '更新中...' }) as HTMLButtonElement).disabled).toBe(true);
    expect((within(card).getByRole('button', { name: '稍后再说' }) as HTMLButtonElement).disabled).toBe(true);
    expect(topButton()!.textContent).toBe('更新中...');
    expect(topButton()!.disabled).toBe(true);
    fireEvent.click(overlay());
    expect(dialog()).not.toBeNull();

    installing!.resolve(null);
    const done = await screen.findByRole('dialog', { name: '更新已安装' });
    expect(within(done).getByText('请退出并重新打开应用，让新版 Velto 生效。')).toBeTruthy();
    expect(within(done).getByText('更新已完成，退出后重新打开应用即可进入最新版。')).toBeTruthy();
    expect(within(done).getAllByRole('button').map((b) => b.textContent)).toEqual(['退出并完成更新']);
    expect(toast()).toBe('更新已安装，重启应用后生效');
    fireEvent.click(overlay());
    expect(dialog()).not.toBeNull();
    await waitFor(() => expect(fake.callsOf('resources.close').map((c) => c.args)).toEqual([{ rid: 3 }, { rid: 4 }]));

    fireEvent.click(within(done).getByRole('button', { name: '退出并完成更新' }));
    await settled(fake, 'restart_app');
    expect(toast()).toBe('更新已安装，重启应用后生效');
    fake.fail('restart_app', 'Could not restart: exec failed');
    fireEvent.click(within(done).getByRole('button', { name: '退出并完成更新' }));
    await waitFor(() => expect(toast()).toBe('请手动退出并重新打开应用'));
  });

  it('says the program is up to date when the second check finds nothing', async () => {
    const { fake } = renderPage({ answers: { 'update.check': release('1.2.0', prompt) } });
    await mainView();
    const card = await screen.findByRole('dialog');
    fake.answer('update.check', null);
    fireEvent.click(within(card).getByRole('button', { name: '立即更新' }));
    await waitFor(() => expect(toast()).toBe('当前已是最新版本'));
    expect(dialog()).toBeNull();
    expect(topButton()).toBeNull();
    expect(fake.callsOf('update.download_and_install')).toHaveLength(0);
  });

  it.each([
    ['a refused package says why', 'Update package signature is not valid for key id 0123456789ABCDEF', '更新失败：Update package signature is not valid for key id 0123456789ABCDEF'],
    ['a network failure is mapped', 'Download failed: connection reset by peer', '更新失败：网络连接异常，请检查网络后重试。'],
  ])('%s', async (_name, failure, text) => {
    const { fake } = renderPage({ answers: { 'update.check': release('1.2.0', { mode: 'none' }), 'update.download_and_install': { fail: failure } } });
    await mainView();
    await waitFor(() => expect(topButton()).not.toBeNull());
    fireEvent.click(topButton()!);
    await waitFor(() => expect(toast()).toBe(text));
    expect(topButton()!.textContent).toBe('更新 v1.2.0');
    expect(topButton()!.disabled).toBe(false);
    expect(fake.callsOf('update.download_and_install')).toHaveLength(1);
  });

  it('gives up the download after 600000 ms and drops its late answer', async () => {
    const { fake, clock } = renderPage({ answers: { 'update.check': release('1.2.0', prompt, 5) }, hold: ['update.download_and_install'] });
    await mainView();
    const card = await screen.findByRole('dialog');
    fireEvent.click(within(card).getByRole('button', { name: '立即更新' }));
    await settled(fake, 'update.download_and_install');
    const [installing] = fake.held('update.download_and_install');
    await clock.advance(599999);
    expect(within(card).queryByRole('button', { name: '更新中...' })).not.toBeNull();
    await clock.advance(1);
    await waitFor(() => expect(toast()).toBe('更新失败：下载更新超时'));
    expect((within(card).getByRole('button', { name: '立即更新' }) as HTMLButtonElement).disabled).toBe(false);
    const closedBefore = fake.callsOf('resources.close').length;
    installing!.resolve(null);
    await settled(fake, 'resources.close', closedBefore + 1);
    expect(screen.queryByRole('dialog', { name: '更新已安装' })).toBeNull();
    expect(within(card).getByText('新版来了')).toBeTruthy();
  });

  it('the top bar button installs without opening the dialog', async () => {
    renderPage({ answers: { 'update.check': release('1.2.0', { mode: 'none' }) } });
    await mainView();
    await waitFor(() => expect(topButton()).not.toBeNull());
    fireEvent.click(topButton()!);
    await waitFor(() => expect(toast()).toBe('更新已安装，重启应用后生效'));
    expect(dialog()).toBeNull();
  });
});
