// The frame's operations that every view Part uses: commands, banner, toast, the two ways back to the
// login screen, saving the account, telemetry. One Frame per page, made once and stable.
import type { AppAction, AppState } from '../appState';
import { createCoreApi, type CoreApi } from '../core/coreApi';
import { platformNameOf, prodEnvironment, type PlatformName } from '../core/environment';
import { friendlyErrorText } from '../core/errors';
import type { LoginResult } from '../core/records';
import { createShellApi, type ShellApi } from '../core/shellApi';
import { browserStorage, type PageStorage } from '../core/storage';
import {
  browserTelemetryEnvironment,
  createTelemetry,
  type TelemetryEnvironment,
  type Telemetry,
} from '../core/telemetry';
import { invoke as bridgeInvoke, type Invoke } from '../core/transport';
import { systemClock, type Clock } from './clock';
import type { Banner } from './frameState';
import type { AppStore } from './store';

export interface Frame extends Telemetry {
  readonly siteUrl: string;
  readonly apiBaseUrl: string;
  readonly platformName: PlatformName;
  readonly core: CoreApi;
  readonly shell: ShellApi;
  readonly storage: PageStorage;
  readonly clock: Clock;
  getState(): AppState;
  dispatch(action: AppAction): void;
  subscribe(listener: () => void): () => void;
  friendlyErrorText(failure: unknown): string;
  showToast(text: string): void;
  showBanner(banner: Banner): void;
  clearBanner(): void;
  clearTransientBanner(): void;
  setBusy(busy: boolean): void;
  // A login succeeded or a session was restored: the forced-logout guard is cleared, the account set,
  // the wallet cleared and the main view shown.
  signIn(account: LoginResult): void;
  // The service refused the session: back to the login screen once, however many reads failed.
  forceLogout(): void;
  // The user's own logout from the account menu.
  logout(): void;
  // Keeps the account as the login session when it has an API key.
  saveAccount(account: LoginResult): Promise<void>;
}

// What the page takes from its surroundings; tests replace any of it.
export interface PageDeps {
  invoke?: Invoke;
  storage?: PageStorage;
  clock?: Clock;
  telemetry?: Partial<TelemetryEnvironment>;
  navigatorPlatform?: string;
}

export function createFrame(store: AppStore, deps: PageDeps = {}): Frame {
  const invoke = deps.invoke ?? bridgeInvoke;
  const core = createCoreApi(invoke);
  const shell = createShellApi(invoke);
  const storage = deps.storage ?? browserStorage();
  const clock = deps.clock ?? systemClock;
  const siteUrl = prodEnvironment.siteUrl;
  const navigatorPlatform = deps.navigatorPlatform ?? (typeof navigator !== 'undefined' ? navigator.platform : '');
  const telemetryEnv: TelemetryEnvironment = {
    ...browserTelemetryEnvironment(storage),
    now: () => clock.now(),
    ...deps.telemetry,
  };
  const telemetry = createTelemetry(telemetryEnv, siteUrl, core.trackTelemetryEvent, () => {
    const state = store.getState();
    return {
      account: state.frame.account,
      activeAgentId: state.agents.activeAgentId,
      agentPhase: state.agents.phases[state.agents.activeAgentId] ?? 'idle',
    };
  });
  // Set by a forced logout, cleared by every login and restore: several session-expired failures end
  // the session once.
  let forcedLogoutGuard = false;

  const showBanner = (banner: Banner) => store.dispatch({ type: 'frame/bannerSet', banner });
  const errorBanner = (title: string) => (failure: unknown) =>
    showBanner({ kind: 'error', title, text: friendlyErrorText(failure) });
  const clearSavedSession = () => {
    core.clearLoginSession().catch(errorBanner('清除登录状态失败'));
  };

  return {
    ...telemetry,
    siteUrl,
    apiBaseUrl: prodEnvironment.apiBaseUrl,
    platformName: platformNameOf(navigatorPlatform),
    core,
    shell,
    storage,
    clock,
    getState: store.getState,
    dispatch: store.dispatch,
    subscribe: store.subscribe,
    friendlyErrorText,
    showToast: (text) => store.dispatch({ type: 'frame/toastShown', text }),
    showBanner,
    clearBanner: () => store.dispatch({ type: 'frame/bannerSet', banner: null }),
    clearTransientBanner: () => store.dispatch({ type: 'frame/transientBannerCleared' }),
    setBusy: (busy) => store.dispatch({ type: 'frame/busySet', busy }),
    signIn(account) {
      forcedLogoutGuard = false;
      store.dispatch({ type: 'frame/signedIn', account });
    },
    forceLogout() {
      if (forcedLogoutGuard) return;
      forcedLogoutGuard = true;
      clearSavedSession();
      store.dispatch({ type: 'frame/forcedOut' });
    },
    logout() {
      telemetry.sendAppEvent('desktop.logout_clicked');
      forcedLogoutGuard = false;
      clearSavedSession();
      store.dispatch({ type: 'frame/userLoggedOut' });
    },
    async saveAccount(account) {
      if (!account.apiKey) return;
      try {
        await core.saveLoginSession(siteUrl, account);
      } catch (failure) {
        errorBanner('登录状态保存失败')(failure);
      }
    },
  };
}
