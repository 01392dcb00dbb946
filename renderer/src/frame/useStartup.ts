// What the frame starts by itself: the start-up events and the session restore, and the work each
// view switch or credential change starts in the Parts.
import { telemetryUser } from '../core/telemetry';
import type { PartsLink } from '../page';
import type { Frame } from './frame';
import { useOnceEffect } from './useOnceEffect';
import type { AppState } from '../appState';

export function restoreSession(frame: Frame, link: PartsLink, isCurrent: () => boolean): void {
  frame.sendTelemetry('desktop.app_started', undefined, { routerEnv: 'prod', platform: frame.platformName });
  frame.core.loadLoginSession(frame.siteUrl).then(
    (account) => {
      if (!account || !isCurrent()) return;
      frame.signIn(account);
      frame.sendTelemetry('desktop.auth_session_restored', telemetryUser(account), {
        routerEnv: 'prod',
        billingMode: account.billingMode ?? null,
        hasKeyId: Boolean(account.keyId),
      });
      void link.current.header.refreshAccountData(account);
    },
    (failure: unknown) => {
      const text = frame.friendlyErrorText(failure);
      frame.sendTelemetry('desktop.auth_session_restore_failed', undefined, { routerEnv: 'prod', errorMessage: text });
      if (isCurrent()) frame.showBanner({ kind: 'error', title: '恢复登录失败', text });
    },
  );
}

export function useFrameEffects(frame: Frame, state: AppState, link: PartsLink): void {
  useOnceEffect('start-up', (isCurrent) => restoreSession(frame, link, isCurrent));

  const { view, mainEntries, account } = state.frame;
  useOnceEffect(view === 'main' ? `main-entry-${mainEntries}` : null, () => {
    link.current.agents.detectOnMainEntry();
    link.current.update.checkOnMainEntry();
  });

  // Text keys never hold a NUL, so it separates the two credentials.
  const credentials = `${account?.authToken ?? ''}\u0000${account?.apiKey ?? ''}`;
  useOnceEffect(`credentials-${credentials}`, (isCurrent) => {
    link.current.header.syncDiscounts(frame.getState().frame.account, isCurrent);
  });
}
