// The login screen's logic. Placeholder until the login screen is built.
import type { Frame } from '../frame/frame';
import type { PartsLink } from '../page';

// What the login screen offers the other Parts (nothing yet).
export type LoginPart = Record<never, never>;

export function useLoginPart(_frame: Frame, _link: PartsLink): LoginPart {
  return {};
}
