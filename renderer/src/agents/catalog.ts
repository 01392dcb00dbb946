// The agents the list shows, in the order shown while none is connected. Only the four supported ids
// ever reach the core.

export type SupportedAgentId = 'codex-desktop' | 'claude-desktop' | 'claude-cli' | 'codex-cli';
export type AgentId = SupportedAgentId | 'openclaw' | 'gemini-cli' | 'opencode' | 'hermes';
export type LogoName = 'codex' | 'claude-desktop' | 'claude-code' | 'openclaw' | 'gemini' | 'opencode' | 'hermes';

export interface CatalogAgent {
  id: AgentId;
  name: string;
  logo: LogoName;
  fullBleed: boolean;
  logoScale: number;
  installs: number | null;
  supported: boolean;
}

export const agentCatalog: readonly CatalogAgent[] = [
  { id: 'codex-desktop', name: 'Codex 客户端', logo: 'codex', fullBleed: true, logoScale: 1, installs: 128000, supported: true },
  { id: 'claude-desktop', name: 'Claude 客户端', logo: 'claude-desktop', fullBleed: false, logoScale: 0.92, installs: 73000, supported: true },
  { id: 'claude-cli', name: 'Claude Code 命令行', logo: 'claude-code', fullBleed: false, logoScale: 0.95, installs: 96000, supported: true },
  { id: 'codex-cli', name: 'Codex 命令行', logo: 'codex', fullBleed: true, logoScale: 1, installs: 54000, supported: true },
  { id: 'openclaw', name: 'OpenClaw', logo: 'openclaw', fullBleed: false, logoScale: 0.85, installs: null, supported: false },
  { id: 'gemini-cli', name: 'Gemini CLI', logo: 'gemini', fullBleed: true, logoScale: 1, installs: null, supported: false },
  { id: 'opencode', name: 'OpenCode', logo: 'opencode', fullBleed: false, logoScale: 0.85, installs: null, supported: false },
  { id: 'hermes', name: 'Hermes', logo: 'hermes', fullBleed: false, logoScale: 0.95, installs: null, supported: false },
];

export const supportedAgents = agentCatalog.filter((agent) => agent.supported);

export function catalogAgent(id: string): CatalogAgent {
  const agent = agentCatalog.find((entry) => entry.id === id);
  if (!agent) throw new Error(`no agent ${id} in the catalog`);
  return agent;
}

export function isDesktopAgent(agent: CatalogAgent): boolean {
  return agent.id === 'codex-desktop' || agent.id === 'claude-desktop';
}

export function isTerminalAgent(agent: CatalogAgent): boolean {
  return agent.id === 'codex-cli' || agent.id === 'claude-cli';
}

// The model an agent is configured with and smoke-tested against.
export function agentModel(agent: CatalogAgent): string {
  return agent.id === 'claude-cli' || agent.id === 'claude-desktop' ? 'claude-sonnet-4-6' : 'gpt-5.5';
}

export function openActionLabel(agent: CatalogAgent): string {
  return isDesktopAgent(agent) ? '打开应用' : '打开终端';
}

// The page always writes the agents' own configuration on this machine, never the one inside WSL.
export const agentTarget = 'native';
