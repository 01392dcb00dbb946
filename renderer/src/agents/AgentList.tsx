// The agent rows and the trust strip.
import './agents.css';
import { LayoutGroup } from 'motion/react';
import { useAppState, useFrame } from '../frame/FrameContext';
import { useParts } from '../page';
import { AgentRow, type MenuItem } from './AgentRow';
import type { CatalogAgent, SupportedAgentId } from './catalog';
import { useSimulatedProgress } from './useSimulatedProgress';
import { orderedAgents } from './rowOrder';
import { rowView } from './rowView';
import { TrustStrip } from './TrustStrip';

export function AgentList() {
  const state = useAppState();
  const frame = useFrame();
  const parts = useParts();
  const agents = state.agents;
  useSimulatedProgress(agents.phases[agents.activeAgentId] ?? 'idle', agents.step, agents.stepLabels.length, frame.dispatch);

  const menuOf = (agent: CatalogAgent): MenuItem[] => {
    const id = agent.id as SupportedAgentId;
    const items: MenuItem[] = [
      { label: '重新接入', onSelect: () => parts.agents.connect(agent) },
      { label: '断开 RivuzEzeded', danger: true, onSelect: () => parts.agents.disconnect(agent) },
    ];
    if (id === 'codex-desktop' && frame.platformName === 'win32') {
      items.push({ label: '一键汉化', onSelect: () => parts.agents.openLocalize() });
    }
    items.push({ label: '状态诊断', onSelect: () => parts.diagnosis.startDiagnosis(id) });
    return items;
  };

  return (
    <div className="agent-list">
      <LayoutGroup>
        <ul className="agent-rows">
          {orderedAgents(agents.installOrder).map((agent) => (
            <AgentRow
              key={agent.id}
              agent={agent}
              view={rowView(agent, agents)}
              busy={state.frame.busy}
              onAction={() => parts.agents.act(agent)}
              menu={agent.supported ? menuOf(agent) : []}
            />
          ))}
        </ul>
      </LayoutGroup>
      <TrustStrip />
    </div>
  );
}
