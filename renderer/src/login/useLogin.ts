// The login screen's part of the page: its flows, the countdown timer and the clipboard auto-fill.
// The countdowns keep running while the main view shows, so they survive a logout and back.
import { useEffect, useMemo } from 'react';
import type { Frame } from '../frame/frame';
import { useAppState } from '../frame/FrameContext';
import type { PartsLink } from '../page';
import { createLoginFlows, type LoginFlows } from './loginFlows';

const SECOND = 1000;

export type LoginPart = Pick<LoginFlows, 'sendCode' | 'submit' | 'loginWithGoogle'>;

export function useLoginPart(frame: Frame, link: PartsLink): LoginPart {
  const state = useAppState();
  const flows = useMemo(
    () => createLoginFlows(frame, (account) => link.current.header.refreshAccountData(account)),
    [frame, link],
  );
  const { phoneCountdown, emailCountdown, inviteCode, clipboardTried } = state.login;
  const view = state.frame.view;

  // One timer lowers both countdowns, so that they run down together.
  const counting = phoneCountdown > 0 || emailCountdown > 0;
  useEffect(() => {
    if (!counting) return undefined;
    let handle: unknown;
    const tick = () => {
      frame.dispatch({ type: 'login/tick' });
      handle = frame.clock.setTimeout(tick, SECOND);
    };
    handle = frame.clock.setTimeout(tick, SECOND);
    return () => frame.clock.clearTimeout(handle);
  }, [counting, frame]);

  useEffect(() => {
    void flows.fillInviteFromClipboard();
  }, [flows, view, inviteCode, clipboardTried]);

  return flows;
}
