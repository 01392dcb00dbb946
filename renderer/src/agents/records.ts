// The core's answers that the agent list reads, member for member as the core writes them.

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

export interface CodexDetection {
  platform: string;
  native: {
    available: boolean;
    cliInstalled: boolean;
    desktopInstalled: boolean;
    configExists: boolean;
    configPath: string;
    evidence: string[];
  };
  wsl?: { available: boolean; home?: string; configPath?: string; evidence: string[] };
}

export interface InstallResult {
  installed: boolean;
  installedByInstaller: boolean;
  requiresManualAction: boolean;
  message: string;
  downloadUrl?: string;
  fallbackDownloadUrl?: string;
  actions: string[];
}

export interface InstallConfigResult {
  configPath: string;
  backupPath?: string;
  apiBaseUrl: string;
  envPersistence: string[];
}

export interface SmokeResult {
  ok: boolean;
  status?: number;
  errorCode?: number;
  errorType?: string;
  message: string;
}

export interface RestoreResult {
  restored: boolean;
  configPath: string;
  backupPath?: string;
}

export interface EnvConflict {
  varName: string;
  varValue: string;
  sourceType: string;
  sourcePath: string;
}

export interface LocalizeResult {
  localized: boolean;
  patchRoot: string;
  launcherPath: string;
  sourceAppDir: string | null;
  output: string[];
}
