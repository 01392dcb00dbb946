// The menu actions of a connected row that change its configuration: disconnect, and the Codex
// localizer.
import { detectCodexWithEvents, redetect } from './agentFlows';
import { agentTarget, isDesktopAgent, type CatalogAgent, type SupportedAgentId } from './catalog';
import { liveCheck, type AgentFlowHost } from './flowHost';

export async function disconnectAgent(host: AgentFlowHost, agent: CatalogAgent): Promise<void> {
  const agentId = agent.id as SupportedAgentId;
  const live = liveCheck(host);
  host.setBusy(true);
  host.clearBanner();
  try {
    let restored;
    try {
      restored = await host.core.restoreAgent(agentId, agentTarget);
    } catch (failure) {
      if (!live()) return;
      const text = host.friendlyErrorText(failure);
      host.sendAppEvent('desktop.agent_disconnect_failed', { agentId, agentName: agent.name, errorMessage: text });
      host.showBanner({ kind: 'error', title: '恢复失败', text });
      return;
    }
    if (!live()) return;
    // "failed" makes the button read "重新接入" whatever the detection says now.
    host.dispatch({ type: 'agents/activated', agentId, phase: 'failed' });
    await redetect(host, agentId).catch(() => undefined);
    if (agentId === 'codex-desktop') await detectCodexWithEvents(host);
    if (!live()) return;
    host.sendAppEvent('desktop.agent_disconnect_completed', {
      agentId,
      agentName: agent.name,
      restored: restored.restored,
      configPath: restored.configPath,
    });
    host.dispatch({
      type: 'agents/dialogOpened',
      dialog: {
        kind: 'disconnect',
        result: { agentId, restored: restored.restored, configPath: restored.configPath, needsRestart: isDesktopAgent(agent) },
      },
    });
    host.showBanner({ kind: 'success', title: '已断开 RivuzEzeded', text: '已恢复到官方配置。' });
  } finally {
    host.setBusy(false);
  }
}

const localizeSource = { source: 'installed_dropdown' };

export async function localizeCodex(host: AgentFlowHost): Promise<void> {
  if (host.agents().localizing) return;
  const live = liveCheck(host);
  host.dispatch({ type: 'agents/activated', agentId: 'codex-desktop', phase: 'localizing' });
  host.dispatch({ type: 'agents/stepSet', step: 0 });
  host.setBusy(true);
  host.dispatch({ type: 'agents/localizingSet', on: true });
  host.clearTransientBanner();
  host.sendAppEvent('desktop.codex_localize_started', localizeSource);
  try {
    const result = await host.core.localizeCodexZhCn();
    if (!live()) return;
    host.sendAppEvent('desktop.codex_localize_succeeded', { ...localizeSource, patchRoot: result.patchRoot, launcherPath: result.launcherPath });
    host.showBanner({
      kind: 'success',
      title: '一键汉化完成',
      text: '已生成 Codex 简体中文版本，后续从 Velto 打开 Codex 会优先启动汉化版。',
    });
    host.showToast('已切换为 Codex 简体中文');
    redetect(host, 'codex-desktop').catch(() => undefined);
  } catch (failure) {
    if (!live()) return;
    const text = host.friendlyErrorText(failure);
    host.sendAppEvent('desktop.codex_localize_failed', { ...localizeSource, reason: text });
    host.showBanner({ kind: 'error', title: '一键汉化失败', text });
  } finally {
    host.setBusy(false);
    host.dispatch({ type: 'agents/localizingSet', on: false });
    if (host.agents().dialog?.kind === 'localize') host.dispatch({ type: 'agents/dialogClosed' });
    if (live()) host.dispatch({ type: 'agents/phaseSet', agentId: 'codex-desktop', phase: 'installed' });
  }
}
