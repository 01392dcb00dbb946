// The header's logic: the account reads that fill it, the site pages it opens and its menu and
// dialogs. Every operation reads the page state as it is at the time of the call.
import { useEffect, useMemo, useRef, useState } from 'react';
import { pictures } from '../assets/pictures';
import { accountOptions } from '../core/coreApi';
import { AuthSessionExpiredError } from '../core/errors';
import type { LoginResult } from '../core/records';
import { storageKeys } from '../core/storage';
import { useAppState } from '../frame/FrameContext';
import type { Frame } from '../frame/frame';
import type { PartsLink } from '../page';
import { preloadImage, siteContactQrUrl } from './contactQr';
import type { ProviderId } from './formatDiscount';
import type { HeaderState } from './headerState';
import { mergeProfile } from './profileMerge';
import { siteFallbackUrl, sitePageOptions, sitePaths, type SitePage } from './sitePages';

export type TopUpSource = 'desktop_wallet_card' | 'open_app_balance_modal';

// How long the refresh button keeps spinning after the read settled, and the copy hint stays.
export const REFRESH_SETTLE_MS = 600;
export const COPIED_MS = 1500;

export interface HeaderPart {
  // The wallet and profile reads after a login or a restore.
  refreshAccountData(account: LoginResult): Promise<void>;
  // The discounts for the account's current credentials (cleared without any); `isCurrent` turns false
  // once the credentials changed again or the view was torn down.
  syncDiscounts(account: LoginResult | null, isCurrent: () => boolean): void;
  openTopUp(source: TopUpSource): void;
  openContactDialog(): void;
  // The contact QR image as it is shown now.
  contactQrImage: string;
  // The header's own controls.
  refreshWallet(): Promise<void>;
  openSitePath(path: string): void;
  openDiscountChart(): void;
  invite(): void;
  inviteEngaged: boolean;
  copyAccountName(): void;
  toggleUserMenu(): void;
  closeUserMenu(): void;
  openAbout(): void;
  closeAbout(): void;
  closeContact(): void;
  hoverProvider(provider: ProviderId | null): void;
  logout(): void;
}

// The page's own window, where the header opens a page that the core could not.
export interface HeaderWindow {
  open(url: string, target: string): unknown;
  clipboard(): { writeText(text: string): Promise<void> } | undefined;
}

const browserWindow: HeaderWindow = {
  open: (url, target) => window.open(url, target),
  clipboard: () => (typeof navigator === 'undefined' ? undefined : navigator.clipboard),
};

type Controls = Omit<HeaderPart, 'contactQrImage' | 'inviteEngaged'>;

function createHeaderControls(frame: Frame, win: HeaderWindow, engagedAtStart: () => boolean): Controls {
  const header = () => frame.getState().header;
  const change = (patch: Partial<HeaderState>) => frame.dispatch({ type: 'header/changed', patch });
  const account = () => frame.getState().frame.account;
  // Results of a read count only while the page still holds the key it was made with: after a logout,
  // or a login with another key, they belong to nobody on screen.
  const stillSignedInWith = (apiKey: string) => account()?.apiKey === apiKey;
  let copiedTimer: unknown;

  // Through the core, which signs the user in on the site; when that fails, the webview opens the
  // plain page itself.
  function openPage(page: SitePage, path: string) {
    frame.sendAppEvent('desktop.external_page_opened', { page });
    frame.core.openSitePage(sitePageOptions(frame.siteUrl, path, account())).catch((failure: unknown) => {
      win.open(siteFallbackUrl(frame.siteUrl, path), '_blank');
      frame.showToast(`已打开浏览器：${frame.friendlyErrorText(failure)}`);
    });
  }

  const openSitePath = (path: string) => {
    change({ userMenuOpen: false });
    openPage(path === sitePaths.share ? 'share' : 'dashboard', path);
  };

  return {
    async refreshAccountData(signedIn) {
      const options = accountOptions(frame.siteUrl, signedIn);
      if (!options) return;
      const keyUsed = signedIn.apiKey;
      const [wallet, profile] = await Promise.allSettled([
        frame.core.getWalletBalance(options),
        frame.core.getUserProfile(options),
      ]);
      if (!stillSignedInWith(keyUsed)) return;
      for (const read of [wallet, profile]) {
        if (read.status === 'rejected' && read.reason instanceof AuthSessionExpiredError) {
          frame.forceLogout();
          return;
        }
      }
      if (wallet.status === 'fulfilled') frame.dispatch({ type: 'frame/walletSet', wallet: wallet.value });
      if (profile.status === 'fulfilled' && profile.value) {
        const merged = mergeProfile(account(), profile.value, keyUsed);
        if (merged) {
          frame.dispatch({ type: 'frame/accountChanged', account: merged });
          await frame.saveAccount(merged);
        }
      }
    },

    syncDiscounts(current, isCurrent) {
      const options = accountOptions(frame.siteUrl, current);
      if (!options) {
        frame.dispatch({ type: 'frame/discountsSet', discounts: null });
        return;
      }
      frame.core.getModelDiscounts(options).then(
        (discounts) => {
          if (isCurrent()) frame.dispatch({ type: 'frame/discountsSet', discounts });
        },
        (failure: unknown) => {
          if (!isCurrent()) return;
          if (failure instanceof AuthSessionExpiredError) frame.forceLogout();
          else frame.dispatch({ type: 'frame/discountsSet', discounts: null });
        },
      );
    },

    async refreshWallet() {
      if (header().walletRefreshing) return;
      const signedIn = account();
      const options = accountOptions(frame.siteUrl, signedIn);
      if (!signedIn || !options) {
        frame.sendAppEvent('desktop.wallet_refresh_blocked', { reason: 'not_logged_in' });
        frame.showToast('请先登录后再刷新');
        return;
      }
      change({ walletRefreshing: true });
      frame.sendAppEvent('desktop.wallet_refresh_started');
      try {
        const wallet = await frame.core.getWalletBalance(options);
        if (stillSignedInWith(signedIn.apiKey)) {
          frame.dispatch({ type: 'frame/walletSet', wallet });
          frame.sendAppEvent('desktop.wallet_refresh_succeeded', { currency: wallet.currency, balance: wallet.balance });
          frame.showToast('余额已更新');
        }
      } catch (failure) {
        if (failure instanceof AuthSessionExpiredError) {
          if (stillSignedInWith(signedIn.apiKey)) frame.forceLogout();
        } else {
          frame.sendAppEvent('desktop.wallet_refresh_failed');
          frame.showToast('余额刷新失败，请稍后再试');
        }
      }
      // The spinner keeps turning a moment longer, and the button stays disabled that long.
      frame.clock.setTimeout(() => change({ walletRefreshing: false }), REFRESH_SETTLE_MS);
    },

    openTopUp(source) {
      frame.sendAppEvent('billing.buy_modal_requested', { source });
      openPage('dashboard_buy', sitePaths.dashboard_buy);
    },

    openSitePath,

    openDiscountChart() {
      openPage('discount_chart', sitePaths.discount_chart);
    },

    invite() {
      if (!header().inviteEngaged && !engagedAtStart()) {
        change({ inviteEngaged: true });
        frame.storage.write(storageKeys.inviteEngaged, '1');
      }
      openSitePath(sitePaths.share);
    },

    copyAccountName() {
      const username = account()?.username;
      const clipboard = win.clipboard();
      if (!username || !clipboard) return;
      clipboard.writeText(username).then(
        () => {
          // Each copy shows the hint for the whole period again.
          if (copiedTimer !== undefined) frame.clock.clearTimeout(copiedTimer);
          change({ nameCopied: true });
          copiedTimer = frame.clock.setTimeout(() => change({ nameCopied: false }), COPIED_MS);
        },
        () => undefined,
      );
    },

    openContactDialog: () => change({ userMenuOpen: false, contactOpen: true }),
    closeContact: () => change({ contactOpen: false }),
    openAbout: () => change({ userMenuOpen: false, aboutOpen: true }),
    closeAbout: () => change({ aboutOpen: false }),
    toggleUserMenu: () => change({ userMenuOpen: !header().userMenuOpen }),
    closeUserMenu: () => change({ userMenuOpen: false }),
    hoverProvider: (provider) => change({ hoveredProvider: provider }),
    logout: () => frame.logout(),
  };
}

// Whether a contact QR code is on screen: the contact dialog, or the contact view of the agent list's
// not-detected dialog.
function contactQrShown(state: ReturnType<typeof useAppState>): boolean {
  const dialog = state.agents.dialog;
  return state.header.contactOpen || (dialog?.kind === 'notDetected' && dialog.view === 'contact');
}

export function useHeaderPart(frame: Frame, _link: PartsLink, win: HeaderWindow = browserWindow): HeaderPart {
  const state = useAppState();
  const [engagedAtStart] = useState(() => frame.storage.read(storageKeys.inviteEngaged) === '1');
  const controls = useMemo(() => createHeaderControls(frame, win, () => engagedAtStart), [frame, win, engagedAtStart]);

  // The site's copy of the QR code is fetched the first time a code is shown, and replaces the built-in
  // picture once it has loaded (even if the code was closed meanwhile); a failed load keeps the
  // built-in one and the next showing tries again.
  const wantSiteQr = contactQrShown(state) && state.header.contactQrSrc === pictures.contactQr;
  const loadingQr = useRef(false);
  useEffect(() => {
    if (!wantSiteQr || loadingQr.current) return;
    loadingQr.current = true;
    preloadImage(siteContactQrUrl).then(
      () => frame.dispatch({ type: 'header/changed', patch: { contactQrSrc: siteContactQrUrl } }),
      () => {
        loadingQr.current = false;
      },
    );
  }, [wantSiteQr, frame]);

  return {
    ...controls,
    contactQrImage: state.header.contactQrSrc,
    inviteEngaged: engagedAtStart || state.header.inviteEngaged,
  };
}
