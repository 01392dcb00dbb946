// The header's share of the page-wide state (the wallet and the discounts are the frame's).
import type { AppAction } from '../appState';
import { pictures } from '../assets/pictures';
import type { ProviderId } from './formatDiscount';

export interface HeaderState {
  userMenuOpen: boolean;
  walletRefreshing: boolean;
  aboutOpen: boolean;
  contactOpen: boolean;
  hoveredProvider: ProviderId | null;
  nameCopied: boolean;
  // Set by the first use of the invite button in this run; the stored flag covers earlier runs.
  inviteEngaged: boolean;
  // The contact QR image: the built-in picture until the site's copy has loaded.
  contactQrSrc: string;
}

export const initialHeaderState: HeaderState = {
  userMenuOpen: false,
  walletRefreshing: false,
  aboutOpen: false,
  contactOpen: false,
  hoveredProvider: null,
  nameCopied: false,
  inviteEngaged: false,
  contactQrSrc: pictures.contactQr,
};

export type HeaderAction = { type: 'header/changed'; patch: Partial<HeaderState> };

export function headerReducer(state: HeaderState, action: AppAction): HeaderState {
  switch (action.type) {
    case 'header/changed': {
      const keys = Object.keys(action.patch) as (keyof HeaderState)[];
      return keys.every((key) => state[key] === action.patch[key]) ? state : { ...state, ...action.patch };
    }
    // Leaving the main view closes what stood open on it, so the next login starts clean.
    case 'frame/forcedOut':
    case 'frame/userLoggedOut':
      return { ...state, userMenuOpen: false, aboutOpen: false, contactOpen: false, hoveredProvider: null };
    default:
      return state;
  }
}
