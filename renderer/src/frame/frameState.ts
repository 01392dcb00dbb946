// The frame's share of the page-wide state: which view shows, the signed-in account and what the
// header reads for it, the busy flag, the one banner and the one toast.
import type { LoginResult, ModelDiscounts, WalletBalance } from '../core/records';

export type View = 'login' | 'main';

export interface BannerLink {
  label: string;
  action: () => void;
}

export type BannerSegment = string | BannerLink;

export interface Banner {
  kind: 'error' | 'info' | 'success';
  title: string;
  text: string;
  // Kept by clearTransientBanner (the install instructions).
  sticky?: boolean;
  // Shown in place of the text when present: texts inline, links as link-styled buttons.
  segments?: readonly BannerSegment[];
}

export interface Toast {
  text: string;
  // Counts every toast set, so that setting the same text again restarts its timer.
  id: number;
}

export interface FrameState {
  view: View;
  account: LoginResult | null;
  wallet: WalletBalance | null;
  discounts: ModelDiscounts | null;
  busy: boolean;
  banner: Banner | null;
  toast: Toast | null;
  toastCount: number;
  // Counts the switches to the main view; each one starts detection and the update check once.
  mainEntries: number;
}

export const initialFrameState: FrameState = {
  view: 'login',
  account: null,
  wallet: null,
  discounts: null,
  busy: false,
  banner: null,
  toast: null,
  toastCount: 0,
  mainEntries: 0,
};

export type FrameAction =
  // A login succeeded or a saved session was restored.
  | { type: 'frame/signedIn'; account: LoginResult }
  // The account changed while signed in (the profile merge, a login inside an agent flow).
  | { type: 'frame/accountChanged'; account: LoginResult }
  | { type: 'frame/walletSet'; wallet: WalletBalance | null }
  | { type: 'frame/discountsSet'; discounts: ModelDiscounts | null }
  | { type: 'frame/busySet'; busy: boolean }
  | { type: 'frame/bannerSet'; banner: Banner | null }
  | { type: 'frame/transientBannerCleared' }
  | { type: 'frame/toastShown'; text: string }
  | { type: 'frame/toastExpired'; id: number }
  // The session ended because the service refused it; the login form and agent state stay.
  | { type: 'frame/forcedOut' }
  // The user chose to log out; every slice resets what the user logout resets.
  | { type: 'frame/userLoggedOut' };

function toMain(state: FrameState): FrameState {
  return state.view === 'main' ? state : { ...state, view: 'main', mainEntries: state.mainEntries + 1 };
}

export function frameReducer(state: FrameState, action: FrameAction): FrameState {
  switch (action.type) {
    case 'frame/signedIn':
      return toMain({ ...state, account: action.account, wallet: null });
    case 'frame/accountChanged':
      return { ...state, account: action.account };
    case 'frame/walletSet':
      return { ...state, wallet: action.wallet };
    case 'frame/discountsSet':
      return { ...state, discounts: action.discounts };
    case 'frame/busySet':
      return { ...state, busy: action.busy };
    case 'frame/bannerSet':
      return { ...state, banner: action.banner };
    case 'frame/transientBannerCleared':
      return state.banner && !state.banner.sticky ? { ...state, banner: null } : state;
    case 'frame/toastShown':
      return { ...state, toast: { text: action.text, id: state.toastCount + 1 }, toastCount: state.toastCount + 1 };
    case 'frame/toastExpired':
      return state.toast?.id === action.id ? { ...state, toast: null } : state;
    case 'frame/forcedOut':
      return { ...state, view: 'login', account: null, wallet: null, discounts: null, banner: null };
    case 'frame/userLoggedOut':
      return { ...state, view: 'login', account: null, wallet: null, banner: null };
  }
}
