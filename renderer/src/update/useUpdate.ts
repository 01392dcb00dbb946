// The update road: a check on every entry into the main view, the install (a second check, then the
// shell's download-and-install) and the restart into the new version.
import { useMemo } from 'react';
import type { ReleaseHandle } from '../core/records';
import { storageKeys } from '../core/storage';
import type { Frame } from '../frame/frame';
import type { PartsLink } from '../page';
import { parseUpdatePolicy } from './updatePolicy';
import type { UpdateState } from './updateState';
import { CHECK_LIMIT_MS, INSTALL_LIMIT_MS, updateTexts } from './updateTexts';
import { withTimeout } from './withTimeout';

export interface UpdatePart {
  // The check made each time the main view is entered.
  checkOnMainEntry(): Promise<void>;
  install(): Promise<void>;
  putOff(): void;
  restart(): Promise<void>;
}

export function canPutOff(state: UpdateState): boolean {
  return state.info !== null && state.info.policy.mode !== 'force' && !state.installed;
}

function createUpdatePart(frame: Frame): UpdatePart {
  const update = () => frame.getState().update;
  const change = (patch: Partial<UpdateState>) => frame.dispatch({ type: 'update/changed', patch });
  const close = (release: ReleaseHandle) => {
    frame.shell.closeRelease(release.rid).catch(() => undefined);
  };

  // The shell's check within its limit. A release that answers after the limit is closed unseen.
  function checkWithinLimit(): Promise<ReleaseHandle | null> {
    let gaveUp = false;
    const check = frame.shell.checkUpdate();
    check.then(
      (release) => {
        if (gaveUp && release) close(release);
      },
      () => undefined,
    );
    return withTimeout(check, CHECK_LIMIT_MS, updateTexts.checkTimeout, frame.clock).catch((failure: unknown) => {
      gaveUp = true;
      throw failure;
    });
  }

  return {
    async checkOnMainEntry() {
      if (update().checking) return;
      change({ checking: true });
      try {
        const release = await checkWithinLimit();
        if (release) {
          const policy = parseUpdatePolicy(release.rawJson);
          const dismissed = frame.storage.read(storageKeys.updateDismissed(release.version)) === '1';
          const open = policy.mode === 'force' || (policy.mode === 'prompt' && !dismissed);
          change({
            info: { version: release.version, notes: release.notes, policy },
            installed: false,
            ...(open ? { dialogOpen: true } : {}),
          });
          close(release);
        } else {
          change({ info: null, dialogOpen: false, installed: false });
        }
      } catch {
        // A failed or slow check leaves the page as if none had been made.
      } finally {
        change({ checking: false });
      }
    },

    async install() {
      if (update().installing) return;
      change({ installing: true });
      try {
        const release = await checkWithinLimit();
        if (!release) {
          change({ info: null, dialogOpen: false });
          frame.showToast(updateTexts.upToDate);
          return;
        }
        const installing = frame.shell.downloadAndInstallUpdate(release.rid);
        // The handle is let go once the shell is done with it, even after the limit passed.
        installing.then(
          () => close(release),
          () => close(release),
        );
        await withTimeout(installing, INSTALL_LIMIT_MS, updateTexts.downloadTimeout, frame.clock);
        change({ installed: true });
        frame.showToast(updateTexts.installedToast);
      } catch (failure) {
        frame.showToast(updateTexts.failedToast(frame.friendlyErrorText(failure)));
      } finally {
        change({ installing: false });
      }
    },

    putOff() {
      const state = update();
      if (!state.info || state.info.policy.mode === 'force') return;
      frame.storage.write(storageKeys.updateDismissed(state.info.version), '1');
      change({ dialogOpen: false });
    },

    async restart() {
      try {
        await frame.core.restartApp();
      } catch {
        frame.showToast(updateTexts.restartFailed);
      }
    },
  };
}

export function useUpdatePart(frame: Frame, _link: PartsLink): UpdatePart {
  return useMemo(() => createUpdatePart(frame), [frame]);
}
