// The whole page against the fake core, signed in from a saved session, for the header and update
// flows. The page's own timers run on a clock the test moves; local storage is jsdom's, emptied per
// page unless the test keeps it.
import { configure, render, screen, waitFor } from '@testing-library/react';
import { expect, vi } from 'vitest';
import { App } from '../../App';
import type { LoginResult } from '../../core/records';
import { guardedStorage } from '../../core/storage';
import { createFakeCore, type FakeAnswer, type FakeCore } from '../../testing/fakeCore';
import { manualClock, type ManualClock } from './manualClock';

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
  // Keep what earlier pages stored (a second start of the program).
  keepStorage?: boolean;
  signedIn?: boolean;
}

export interface Page {
  fake: FakeCore;
  clock: ManualClock;
}

export function renderPage(options: PageOptions = {}): Page {
  if (!options.keepStorage) window.localStorage.clear();
  const fake = createFakeCore({
    load_login_session: options.signedIn === false ? null : signedInAccount,
    get_wallet_balance: wallet,
    get_user_profile: profile,
    get_model_discounts: discounts,
    'update.check': null,
    ...options.answers,
  });
  for (const name of options.hold ?? []) fake.hold(name);
  const clock = manualClock();
  render(
    <App
      deps={{
        invoke: fake.invoke,
        storage: guardedStorage(() => window.localStorage),
        navigatorPlatform: 'Linux x86_64',
        clock,
      }}
    />,
  );
  return { fake, clock };
}

export async function mainView(): Promise<void> {
  await waitFor(() => expect(document.querySelector('[data-view="main"]')).not.toBeNull());
}

export function currentView(): string | null {
  return document.querySelector('[data-view]')?.getAttribute('data-view') ?? null;
}

export const byText = (text: string) => screen.getByText(text);
