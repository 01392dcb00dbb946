import type { LoginResult, WalletBalance } from '../core/records';
import type { Banner } from '../frame/frameState';
import type { AgentsAction, AgentsState } from './agentsState';
import type {
  AgentDetection,
  CodexDetection,
  EnvConflict,
  InstallConfigResult,
  InstallResult,
  LocalizeResult,
  RestoreResult,
  SmokeResult,
} from './records';

// The commands the agent flows call, as the page's command table offers them.
export interface AgentCore {
  detectCodex(): Promise<CodexDetection>;
  detectAgent(agentId: string): Promise<AgentDetection>;
  detectAgentEnvConflicts(agentId: string): Promise<EnvConflict[]>;
  openAgentInstall(agentId: string): Promise<InstallResult>;
  openExternalUrl(url: string): Promise<unknown>;
  login(siteUrl: string): Promise<FlowAccount>;
  install(options: { agentId: string; target: string; siteUrl: string; apiKey: string; model: string }): Promise<InstallConfigResult>;
  smoke(options: { apiBaseUrl: string; apiKey: string; model: string }): Promise<SmokeResult>;
  restoreAgent(agentId: string, target: string): Promise<RestoreResult>;
  relaunchAgent(agentId: string): Promise<unknown>;
  localizeCodexZhCn(): Promise<LocalizeResult>;
}

export type FlowAccount = LoginResult;
export type FlowWallet = WalletBalance;
export type { Banner as FlowBanner, BannerSegment } from '../frame/frameState';

// What the agent flows need from the page around them. The frame and the header provide it; tests
// provide a recording one.
export interface AgentFlowHost {
  core: AgentCore;
  siteUrl: string;
  apiBaseUrl: string;
  platformName: string;
  agents(): AgentsState;
  dispatch(action: AgentsAction): void;
  account(): FlowAccount | null;
  // A login inside a flow: the account becomes the page's, and the forced-logout guard is cleared.
  adoptAccount(account: FlowAccount): void;
  wallet(): FlowWallet | null;
  setBusy(on: boolean): void;
  showBanner(banner: Banner): void;
  clearBanner(): void;
  clearTransientBanner(): void;
  showToast(text: string): void;
  sendAppEvent(event: string, properties?: Record<string, unknown>): void;
  friendlyErrorText(failure: unknown): string;
  openContact(): void;
  // False once the agent list has been torn down.
  mounted(): boolean;
}

// A flow's results count only while the list is mounted and no logout happened since it started.
export function liveCheck(host: AgentFlowHost): () => boolean {
  const session = host.agents().session;
  return () => host.mounted() && host.agents().session === session;
}
