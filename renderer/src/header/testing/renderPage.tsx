// The whole page against the fake core, signed in from a saved session, for the header and update
// flows. The page's timers run on a clock the test moves; local storage is jsdom's, emptied per page
// unless the test keeps it (a second start of the program).
import { act, configure, waitFor } from '@testing-library/react';
import { expect, vi } from 'vitest';
import type { LoginResult } from '../../core/records';
import { guardedStorage } from '../../core/storage';
import type { Frame } from '../../frame/frame';
import { createFakeCore, type FakeAnswer, type FakeCore } from '../../testing/fakeCore';
import { renderPage as renderWholePage } from '../../testing/renderPage';

// The whole page renders in every test; on a loaded machine that takes a while. Waits are for
// conditions, so a generous ceiling costs nothing when things go well.
configure({ asyncUtilTimeout: 20_000 });
vi.setConfig({ testTimeout: 60_000 });

export const signedInAccount: LoginResult = {
  apiKey: 'sk-velto-first-key',
  authToken: 'session-token-1',
  userId: 'u-100',
  username: 'old-name',
  keyId: 'key-1',
  billingMode: 'wallet_payg',
};

export const wallet = { balance: 1234.5, currency: 'CNY' };
export const profile = { userId: 'u-100', phone: ' #13800000000 ', email: 'neo@example.com' };
export const discounts = {
  gpt: { hasData: true, latestPct: 20 },
  claude: { hasData: true, latestPct: 35 },
  gemini: { hasData: false },
};

export interface PageOptions {
  answers?: Record<string, FakeAnswer>;
  // Calls held from the very start.
  hold?: string[];
  keepStorage?: boolean;
}

export interface Page {
  fake: FakeCore;
  frame: Frame;
  clock: {
    // Moves the page's time forward, firing the timers that fall due, and lets React settle.
    advance(ms: number): Promise<void>;
  };
}

export function renderPage(options: PageOptions = {}): Page {
  if (!options.keepStorage) window.localStorage.clear();
  const fake = createFakeCore({
    load_login_session: signedInAccount,
    get_wallet_balance: wallet,
    get_user_profile: profile,
    get_model_discounts: discounts,
    'update.check': null,
    ...options.answers,
  });
  for (const name of options.hold ?? []) fake.hold(name);
  const page = renderWholePage({}, { core: fake, storage: guardedStorage(() => window.localStorage) });
  return {
    fake,
    frame: page.frame,
    clock: {
      advance: (ms) =>
        act(async () => {
          page.clock.advance(ms);
          await Promise.resolve();
        }),
    },
  };
}

export async function mainView(): Promise<void> {
  await waitFor(() => expect(document.querySelector('[data-view="main"]')).not.toBeNull());
}

export function currentView(): string | null {
  return document.querySelector('[data-view]')?.getAttribute('data-view') ?? null;
}
