// The page's table of core commands. Arguments without a value are left out of the call (never sent
// as null); the three account reads carry the session check.
import type {
  AgentDetection,
  AgentId,
  AuthenticatedRouterOptions,
  CodexDetection,
  EnvConflict,
  InstallConfigResult,
  InstallOptions,
  InstallResult,
  LocalizeResult,
  LoginResult,
  ModelDiscounts,
  OpenSitePageOptions,
  RestoreResult,
  SendVerificationCodeOptions,
  SmokeOptions,
  SmokeResult,
  UserProfile,
  VerificationCodeLoginOptions,
  VerificationCodeResult,
  WalletBalance,
} from './records';
import { callWithSessionCheck } from './session';
import type { TelemetryPayload } from './telemetry';
import { invoke as bridgeInvoke, type Invoke } from './transport';

// A copy without the members whose value is undefined, at every level of plain objects.
export function withoutAbsent<T>(value: T): T {
  if (Array.isArray(value)) return value.map(withoutAbsent) as T;
  if (value === null || typeof value !== 'object') return value;
  const out: Record<string, unknown> = {};
  for (const [key, member] of Object.entries(value)) if (member !== undefined) out[key] = withoutAbsent(member);
  return out as T;
}

export function createCoreApi(invoke: Invoke = bridgeInvoke) {
  const call = <T>(name: string, args: object = {}) => invoke<T>(name, withoutAbsent(args));
  return {
    loadLoginSession: (siteUrl: string) => call<LoginResult | null>('load_login_session', { siteUrl }),
    saveLoginSession: (siteUrl: string, account: LoginResult) => call<null>('save_login_session', { siteUrl, account }),
    clearLoginSession: () => call<null>('clear_login_session'),
    sendVerificationCode: (options: SendVerificationCodeOptions) =>
      call<VerificationCodeResult>('send_verification_code', { options }),
    loginWithVerificationCode: (options: VerificationCodeLoginOptions) =>
      call<LoginResult>('login_with_verification_code', { options }),
    loginWithGoogle: (siteUrl: string, inviteCode?: string) =>
      call<LoginResult>('login_with_velto_router', { siteUrl, authProvider: 'google', inviteCode: inviteCode || undefined }),
    login: (siteUrl: string) => call<LoginResult>('login_with_velto_router', { siteUrl }),
    getWalletBalance: (options: AuthenticatedRouterOptions) =>
      callWithSessionCheck(() => call<WalletBalance>('get_wallet_balance', { options })),
    getUserProfile: (options: AuthenticatedRouterOptions) =>
      callWithSessionCheck(() => call<UserProfile>('get_user_profile', { options })),
    getModelDiscounts: (options: AuthenticatedRouterOptions) =>
      callWithSessionCheck(() => call<ModelDiscounts>('get_model_discounts', { options })),
    openSitePage: (options: OpenSitePageOptions) => call<null>('open_site_page', { options }),
    openExternalUrl: (url: string) => call<null>('open_external_url', { url }),
    detectCodex: () => call<CodexDetection>('detect_codex'),
    detectAgent: (agentId: AgentId) => call<AgentDetection>('detect_agent', { agentId }),
    detectAgentEnvConflicts: (agentId: AgentId) => call<EnvConflict[]>('detect_agent_env_conflicts', { agentId }),
    openAgentInstall: (agentId: AgentId) => call<InstallResult>('open_agent_install', { agentId }),
    install: (options: InstallOptions) => call<InstallConfigResult>('install_codex_config', { options }),
    smoke: (options: SmokeOptions) => call<SmokeResult>('smoke_test', { options }),
    restoreAgent: (agentId: AgentId, target: 'native' | 'wsl') =>
      call<RestoreResult>('restore_agent_config', { agentId, target }),
    relaunchAgent: (agentId: AgentId) => call<null>('relaunch_agent', { agentId }),
    localizeCodexZhCn: () => call<LocalizeResult>('localize_codex_zh_cn'),
    restartApp: () => call<null>('restart_app'),
    trackTelemetryEvent: (siteUrl: string, payload: TelemetryPayload) =>
      call<null>('track_telemetry_event', { siteUrl, payload }),
  };
}

export type CoreApi = ReturnType<typeof createCoreApi>;

// The table over the shell's injected bridge.
export const coreApi: CoreApi = createCoreApi();

// The account options for the three account reads, or null when the account has neither credential.
export function accountOptions(siteUrl: string, account: LoginResult | null | undefined): AuthenticatedRouterOptions | null {
  if (!account || (!account.authToken && !account.apiKey)) return null;
  return withoutAbsent({ siteUrl, authToken: account.authToken, apiKey: account.apiKey });
}
