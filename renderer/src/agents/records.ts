// The core's answers that the agent list reads.
export type {
  AgentDetection,
  CodexDetection,
  EnvConflict,
  InstallConfigResult,
  InstallResult,
  LocalizeResult,
  RestoreResult,
  SmokeResult,
} from '../core/records';
