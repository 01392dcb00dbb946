// The update check and install. Placeholder until the update dialog is built.
import type { Frame } from '../frame/frame';
import type { PartsLink } from '../page';

export interface UpdatePart {
  // The check made each time the main view is entered.
  checkOnMainEntry(): void;
}

export function useUpdatePart(_frame: Frame, _link: PartsLink): UpdatePart {
  return { checkOnMainEntry: () => undefined };
}
