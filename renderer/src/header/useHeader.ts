// The header's logic: the account reads, the site pages and the header's dialogs. Placeholder until
// the header is built.
import type { LoginResult } from '../core/records';
import type { Frame } from '../frame/frame';
import type { PartsLink } from '../page';
import { pictures } from '../assets/pictures';

export type TopUpSource = 'desktop_wallet_card' | 'open_app_balance_modal';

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
}

export function useHeaderPart(frame: Frame, _link: PartsLink): HeaderPart {
  return {
    refreshAccountData: async () => undefined,
    syncDiscounts(account) {
      if (!account) frame.dispatch({ type: 'frame/discountsSet', discounts: null });
    },
    openTopUp: () => undefined,
    openContactDialog: () => undefined,
    contactQrImage: pictures.contactQr,
  };
}
