// The header's share of the page-wide state (the wallet and the discounts are the frame's).
export interface HeaderState {
  userMenuOpen: boolean;
  walletRefreshing: boolean;
  aboutOpen: boolean;
  contactOpen: boolean;
}

export const initialHeaderState: HeaderState = {
  userMenuOpen: false,
  walletRefreshing: false,
  aboutOpen: false,
  contactOpen: false,
};

export type HeaderAction = { type: 'header/changed'; patch: Partial<HeaderState> };

export function headerReducer(state: HeaderState, action: HeaderAction): HeaderState {
  switch (action.type) {
    case 'header/changed':
      return { ...state, ...action.patch };
  }
}
