// A host for the agent flows that records what they do, over a core whose answers a test sets per
// command and can hold until it settles them.
import { agentsReducer, initialAgentsState, type AgentsAction, type AgentsState } from '../agentsState';
import type { AgentCore, AgentFlowHost, FlowAccount, FlowBanner, FlowWallet } from '../flowHost';
import type { AgentDetection } from '../records';

type Answer = (args: unknown[]) => unknown;

export interface Held {
  resolve(value: unknown): void;
  reject(reason: unknown): void;
}

export function detection(agentId: string, flags: Partial<AgentDetection> = {}): AgentDetection {
  return {
    platform: 'win32',
    agentId,
    agentName: agentId,
    available: false,
    cliInstalled: false,
    desktopInstalled: false,
    configExists: false,
    configPath: `/home/u/${agentId}`,
    evidence: [],
    ...flags,
  };
}

export const installed = (agentId: string, configExists = false) =>
  detection(agentId, { cliInstalled: agentId.endsWith('-cli'), desktopInstalled: agentId.endsWith('-desktop'), configExists });

export function createRecordingHost(start: { account?: FlowAccount | null; wallet?: FlowWallet | null; agents?: Partial<AgentsState> } = {}) {
  let state: AgentsState = { ...initialAgentsState, ...start.agents };
  const calls: { name: string; args: unknown[] }[] = [];
  const events: { event: string; properties: Record<string, unknown> }[] = [];
  const banners: (FlowBanner | null)[] = [];
  const toasts: string[] = [];
  const busy: boolean[] = [];
  const answers = new Map<string, Answer>();
  const holds = new Map<string, Held[]>();
  let account = start.account === undefined ? { apiKey: 'sk-velto-key' } : start.account;
  let banner: FlowBanner | null = null;
  let isMounted = true;
  let contacts = 0;

  function call(name: string, ...args: unknown[]): Promise<never> {
    calls.push({ name, args });
    const waiting = holds.get(name);
    if (waiting && waiting.length > 0) {
      return new Promise((resolve, reject) => {
        waiting.shift()!.resolve({ resolve, reject });
      });
    }
    const answer = answers.get(name);
    return new Promise((resolve, reject) => {
      try {
        resolve(answer ? (answer(args) as never) : (null as never));
      } catch (failure) {
        reject(failure);
      }
    });
  }

  const core: AgentCore = {
    detectCodex: () => call('detectCodex'),
    detectAgent: (agentId) => call('detectAgent', agentId),
    detectAgentEnvConflicts: (agentId) => call('detectAgentEnvConflicts', agentId),
    openAgentInstall: (agentId) => call('openAgentInstall', agentId),
    openExternalUrl: (url) => call('openExternalUrl', url),
    login: (siteUrl) => call('login', siteUrl),
    install: (options) => call('install', options),
    smoke: (options) => call('smoke', options),
    restoreAgent: (agentId, target) => call('restoreAgent', agentId, target),
    relaunchAgent: (agentId) => call('relaunchAgent', agentId),
    localizeCodexZhCn: () => call('localizeCodexZhCn'),
  };

  const host: AgentFlowHost = {
    core,
    siteUrl: 'https://veltorouter.com/',
    apiBaseUrl: 'https://api.veltorouter.com/v1',
    platformName: 'win32',
    agents: () => state,
    dispatch: (action: AgentsAction) => {
      state = agentsReducer(state, action);
    },
    account: () => account,
    adoptAccount: (next) => {
      account = next;
    },
    wallet: () => wallet,
    setBusy: (on) => busy.push(on),
    showBanner: (next) => {
      banner = next;
      banners.push(next);
    },
    clearBanner: () => {
      banner = null;
    },
    clearTransientBanner: () => {
      if (!banner?.sticky) banner = null;
    },
    showToast: (text) => toasts.push(text),
    sendAppEvent: (event, properties = {}) => events.push({ event, properties }),
    friendlyErrorText: (failure) => (String(failure).includes('timed out') ? '请求超时，请检查网络后重试。' : String(failure)),
    openContact: () => {
      contacts += 1;
    },
    mounted: () => isMounted,
  };
  let wallet = start.wallet === undefined ? { balance: 5, currency: 'CNY' } : start.wallet;

  return {
    host,
    calls,
    events,
    banners,
    toasts,
    busy,
    get contacts() {
      return contacts;
    },
    get state() {
      return state;
    },
    get banner() {
      return banner;
    },
    get account() {
      return account;
    },
    answer(name: string, value: unknown | Answer) {
      answers.set(name, typeof value === 'function' ? (value as Answer) : () => value);
    },
    fail(name: string, text: string) {
      answers.set(name, () => {
        throw text;
      });
    },
    // The next call of `name` waits until the test settles the returned handle.
    hold(name: string): Promise<Held> {
      return new Promise((handle) => {
        const list = holds.get(name) ?? [];
        list.push({ resolve: handle as (value: unknown) => void, reject: () => undefined });
        holds.set(name, list);
      });
    },
    setWallet(next: FlowWallet | null) {
      wallet = next;
    },
    unmount() {
      isMounted = false;
    },
    names: () => calls.map((c) => c.name),
    eventNames: () => events.map((e) => e.event),
    eventOf(name: string) {
      return events.find((e) => e.event === name)?.properties;
    },
  };
}
