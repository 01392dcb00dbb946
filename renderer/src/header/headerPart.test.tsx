// @vitest-environment jsdom
// The header's operations on a bare frame: late reads, and the contact QR code for a dialog of the
// agent list.
import { act, cleanup, renderHook } from '@testing-library/react';
import type { ReactNode } from 'react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { guardedStorage } from '../core/storage';
import { createFrame, type Frame } from '../frame/frame';
import { FrameContext } from '../frame/FrameContext';
import { createAppStore } from '../frame/store';
import type { PartsLink } from '../page';
import { createFakeCore, type FakeCore } from '../testing/fakeCore';
import { signedInAccount } from './testing/renderPage';
import { useHeaderPart } from './useHeader';

const other = { ...signedInAccount, apiKey: 'sk-velto-other-key', authToken: 'session-token-2', username: 'second' };
const discounts = { gpt: { hasData: true, latestPct: 20 }, claude: { hasData: false }, gemini: { hasData: false } };

function harness(): { fake: FakeCore; frame: Frame; part: () => ReturnType<typeof useHeaderPart> } {
  const fake = createFakeCore();
  const frame = createFrame(createAppStore(), { invoke: fake.invoke, storage: guardedStorage(() => null) });
  const wrapper = ({ children }: { children: ReactNode }) => <FrameContext.Provider value={frame}>{children}</FrameContext.Provider>;
  const { result } = renderHook(() => useHeaderPart(frame, { current: {} } as PartsLink), { wrapper });
  return { fake, frame, part: () => result.current };
}

afterEach(() => {
  cleanup();
  vi.unstubAllGlobals();
});

describe('late account reads', () => {
  it('a profile and wallet for the key that was replaced by another login change nothing', async () => {
    const { fake, frame, part } = harness();
    fake.hold('get_wallet_balance');
    fake.hold('get_user_profile');
    act(() => frame.signIn(signedInAccount));
    const refresh = part().refreshAccountData(signedInAccount);
    act(() => frame.logout());
    act(() => frame.signIn(other));
    await act(async () => {
      fake.held('get_wallet_balance')[0]!.resolve({ balance: 1, currency: 'CNY' });
      fake.held('get_user_profile')[0]!.resolve({ userId: 'u-100', phone: '13900000000' });
      await refresh;
    });
    expect(frame.getState().frame.account).toEqual(other);
    expect(frame.getState().frame.wallet).toBeNull();
    expect(fake.callsOf('save_login_session')).toHaveLength(0);
  });

  it('a refusal for the replaced key does not end the new session', async () => {
    const { fake, frame, part } = harness();
    fake.hold('get_wallet_balance');
    act(() => frame.signIn(signedInAccount));
    const refresh = part().refreshAccountData(signedInAccount);
    act(() => frame.signIn(other));
    await act(async () => {
      fake.held('get_wallet_balance')[0]!.reject('Wallet balance failed with HTTP 401: expired');
      await refresh;
    });
    expect(frame.getState().frame.view).toBe('main');
    expect(fake.callsOf('clear_login_session')).toHaveLength(0);
  });

  it('discounts that answer after the credentials changed are dropped, refusals included', async () => {
    const { fake, frame, part } = harness();
    fake.hold('get_model_discounts');
    act(() => frame.signIn(signedInAccount));
    let first = true;
    part().syncDiscounts(signedInAccount, () => first);
    part().syncDiscounts(signedInAccount, () => first);
    const [late, refused] = fake.held('get_model_discounts');
    first = false;
    await act(async () => {
      late!.resolve(discounts);
      refused!.reject('Provider discounts failed for anthropic: HTTP 401');
      await Promise.resolve();
    });
    expect(frame.getState().frame.discounts).toBeNull();
    expect(frame.getState().frame.view).toBe('main');
    part().syncDiscounts(other, () => true);
    await act(async () => {
      fake.held('get_model_discounts')[0]!.resolve(discounts);
      await Promise.resolve();
    });
    expect(frame.getState().frame.discounts).toEqual(discounts);
  });

  it('clears the discounts for an account without credentials, without a call', () => {
    const { fake, frame, part } = harness();
    part().syncDiscounts(null, () => true);
    part().syncDiscounts({ apiKey: '' }, () => true);
    expect(frame.getState().frame.discounts).toBeNull();
    expect(fake.callsOf('get_model_discounts')).toHaveLength(0);
  });
});

describe('contact QR code', () => {
  it("loads the site's copy for the agent list's contact view too", async () => {
    const loads: { src: string; done: () => void }[] = [];
    vi.stubGlobal(
      'Image',
      class {
        onload: (() => void) | null = null;
        set src(value: string) {
          loads.push({ src: value, done: () => this.onload?.() });
        }
      },
    );
    const { frame, part } = harness();
    const builtIn = part().contactQrImage;
    act(() => frame.dispatch({ type: 'agents/dialogOpened', dialog: { kind: 'notDetected', view: 'first' } }));
    expect(loads).toHaveLength(0);
    act(() => frame.dispatch({ type: 'agents/dialogOpened', dialog: { kind: 'notDetected', view: 'contact' } }));
    expect(loads.map((l) => l.src)).toEqual(['https://veltorouter.com/contact-qr.png']);
    expect(part().contactQrImage).toBe(builtIn);
    await act(async () => loads[0]!.done());
    expect(part().contactQrImage).toBe('https://veltorouter.com/contact-qr.png');
    // Once switched, it stays and nothing loads again.
    act(() => frame.dispatch({ type: 'agents/dialogClosed' }));
    act(() => part().openContactDialog());
    expect(loads).toHaveLength(1);
  });
});
