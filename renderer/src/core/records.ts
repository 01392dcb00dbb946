// The command records as the core reads and writes them (JSON keys are the member names). Optional
// members may be absent; a number the core could not write as a finite value arrives as null.

export type AgentId = 'codex-desktop' | 'codex-cli' | 'claude-desktop' | 'claude-cli';
export type LoginMethod = 'phone' | 'email';

export interface LoginResult {
  apiKey: string;
  authToken?: string | undefined;
  userId?: string | undefined;
  username?: string | undefined;
  keyId?: string | undefined;
  billingMode?: string | undefined;
}

export interface AuthenticatedRouterOptions {
  siteUrl: string;
  authToken?: string | undefined;
  apiKey?: string | undefined;
}

export interface OpenSitePageOptions {
  siteUrl: string;
  path: string;
  authToken?: string | undefined;
  userId?: string | undefined;
  username?: string | undefined;
}

export interface SendVerificationCodeOptions {
  siteUrl: string;
  loginMethod: LoginMethod;
  identifier: string;
  countryCode?: string | undefined;
}

export interface VerificationCodeLoginOptions {
  siteUrl: string;
  loginMethod: LoginMethod;
  identifier: string;
  countryCode?: string | undefined;
  verifyCode: string;
  inviteCode?: string | undefined;
}

export interface InstallOptions {
  agentId: AgentId;
  target: 'native' | 'wsl';
  siteUrl: string;
  apiKey: string;
  model: string;
}

export interface SmokeOptions {
  apiBaseUrl: string;
  apiKey: string;
  model: string;
}

export interface VerificationCodeResult {
  message: string;
  expiresInSeconds: number;
  verifyCode?: string | undefined;
}

export interface UserProfile {
  userId: string;
  username?: string | undefined;
  email?: string | undefined;
  phone?: string | undefined;
  accountName?: string | undefined;
  lastLoginTime?: number | undefined;
  lastLoginSource?: string | undefined;
}

export interface WalletBalance {
  balance: number | null;
  currency: string;
  userId?: string | undefined;
  totalBalance?: number | null | undefined;
  frozenBalance?: number | null | undefined;
  availableBalance?: number | null | undefined;
  lifetimeSpent?: number | null | undefined;
  status?: string | undefined;
  expiredTimeDeadline?: number | undefined;
}

export interface ProviderDiscount {
  latestPct?: number | null | undefined;
  hasData: boolean;
  generatedAt?: string | undefined;
}

export interface ModelDiscounts {
  claude: ProviderDiscount;
  gpt: ProviderDiscount;
  gemini: ProviderDiscount;
}

export interface SmokeResult {
  ok: boolean;
  status?: number | undefined;
  errorCode?: number | undefined;
  errorType?: string | undefined;
  message: string;
}

export interface AgentDetection {
  platform: string;
  agentId: string;
  agentName: string;
  available: boolean;
  cliInstalled: boolean;
  desktopInstalled: boolean;
  configExists: boolean;
  configPath: string;
  evidence: string[];
}

export interface CodexNativeDetection {
  available: boolean;
  cliInstalled: boolean;
  desktopInstalled: boolean;
  configExists: boolean;
  configPath: string;
  evidence: string[];
}

export interface WslDetection {
  available: boolean;
  home?: string | undefined;
  configPath?: string | undefined;
  evidence: string[];
}

export interface CodexDetection {
  platform: string;
  native: CodexNativeDetection;
  wsl?: WslDetection | undefined;
}

export interface EnvConflict {
  varName: string;
  varValue: string;
  sourceType: string;
  sourcePath: string;
}

export interface InstallResult {
  installed: boolean;
  installedByInstaller: boolean;
  requiresManualAction: boolean;
  message: string;
  downloadUrl?: string | undefined;
  fallbackDownloadUrl?: string | undefined;
  actions: string[];
}

export interface InstallConfigResult {
  configPath: string;
  backupPath?: string | undefined;
  apiBaseUrl: string;
  envPersistence: string[];
}

export interface RestoreResult {
  restored: boolean;
  configPath: string;
  backupPath?: string | undefined;
}

export interface LocalizeResult {
  localized: boolean;
  patchRoot: string;
  launcherPath: string;
  sourceAppDir: string | null;
  output: string[];
}

// What the shell's update check answers for a release: a handle to pass back, and the manifest.
export interface ReleaseHandle {
  rid: number;
  version: string;
  notes: string;
  rawJson: unknown;
}
