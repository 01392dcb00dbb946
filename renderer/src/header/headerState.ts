// The header's share of the page-wide state (the wallet and the discounts are the frame's).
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

export type HeaderAction =
  | { type: 'header/changed'; patch: Partial<HeaderState> }
  // Either logout: what stood open on the main view closes, so the next login starts clean.
  | { type: 'header/loggedOut' };

export function headerReducer(state: HeaderState, action: HeaderAction): HeaderState {
  switch (action.type) {
    case 'header/changed': {
      const keys = Object.keys(action.patch) as (keyof HeaderState)[];
      return keys.every((key) => state[key] === action.patch[key]) ? state : { ...state, ...action.patch };
    }
    case 'header/loggedOut':
      return { ...state, userMenuOpen: false, aboutOpen: false, contactOpen: false, hoveredProvider: null };
  }
}
