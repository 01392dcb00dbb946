// The agent list's operations for the page: the flows over the frame, and what other Parts use.
import { useEffect, useRef, useState } from 'react';
import type { Frame } from '../frame/frame';
import type { PartsLink } from '../page';
import {
  connectAgent,
  detectCodexWithEvents,
  detectOnEntry,
  installAgent,
  onAgentAction,
  openAgent,
  redetect,
} from './agentFlows';
import type { CatalogAgent, SupportedAgentId } from './catalog';
import { disconnectAgent, localizeCodex } from './connectedActions';
import type { AgentFlowHost } from './flowHost';
import type { AgentDetection } from './records';

export interface AgentsPart {
  // The detections made each time the main view is entered.
  detectOnMainEntry(): void;
  // The row's main button.
  act(agent: CatalogAgent): void;
  connect(agent: CatalogAgent): void;
  install(agent: CatalogAgent): void;
  open(agent: CatalogAgent): void;
  redetect(agentId: SupportedAgentId): Promise<AgentDetection>;
  detectCodex(): Promise<void>;
  disconnect(agent: CatalogAgent): void;
  openLocalize(): void;
  localize(): void;
  // The flows' view of the page, for the Parts that act on a connected agent.
  host: AgentFlowHost;
}

function createHost(frame: Frame, link: PartsLink, mounted: () => boolean): AgentFlowHost {
  return {
    core: frame.core,
    siteUrl: frame.siteUrl,
    apiBaseUrl: frame.apiBaseUrl,
    platformName: frame.platformName,
    agents: () => frame.getState().agents,
    dispatch: frame.dispatch,
    account: () => frame.getState().frame.account,
    // In the main view the forced-logout guard is already clear (only a login leaves the login view).
    adoptAccount: (account) => frame.dispatch({ type: 'frame/accountChanged', account }),
    wallet: () => frame.getState().frame.wallet,
    setBusy: frame.setBusy,
    showBanner: frame.showBanner,
    clearBanner: frame.clearBanner,
    clearTransientBanner: frame.clearTransientBanner,
    showToast: frame.showToast,
    sendAppEvent: frame.sendAppEvent,
    friendlyErrorText: frame.friendlyErrorText,
    openContact: () => link.current.header.openContactDialog(),
    mounted,
  };
}

export function useAgentsPart(frame: Frame, link: PartsLink): AgentsPart {
  const live = useRef(false);
  useEffect(() => {
    live.current = true;
    return () => {
      live.current = false;
    };
  }, []);
  const [part] = useState<AgentsPart>(() => {
    const host = createHost(frame, link, () => live.current);
    return {
      host,
      detectOnMainEntry: () => void detectOnEntry(host),
      act: (agent) => void onAgentAction(host, agent),
      connect: (agent) => void connectAgent(host, agent),
      install: (agent) => void installAgent(host, agent),
      open: (agent) => void openAgent(host, agent),
      redetect: (agentId) => redetect(host, agentId),
      detectCodex: () => detectCodexWithEvents(host),
      disconnect: (agent) => void disconnectAgent(host, agent),
      openLocalize: () => frame.dispatch({ type: 'agents/dialogOpened', dialog: { kind: 'localize' } }),
      localize: () => void localizeCodex(host),
    };
  });
  return part;
}
