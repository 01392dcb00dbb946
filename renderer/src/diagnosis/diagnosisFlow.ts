// The diagnosis of a connected agent: four checks, 180 ms apart so the user can follow them on the row,
// then a result that lists what was checked and what was found.
import { redetect } from '../agents/agentFlows';
import { diagnosisStepLabels } from '../agents/agentsState';
import { agentModel, isDesktopAgent, isTerminalAgent, type CatalogAgent, type SupportedAgentId } from '../agents/catalog';
import { liveCheck, type AgentFlowHost } from '../agents/flowHost';
import { isAgentConfigured } from '../agents/phases';
import type { AgentDetection, EnvConflict } from '../agents/records';
import { smokePassed } from '../agents/smokeVerdict';

export const diagnosisStepMs = 180;

// Thrown past the remaining steps once the list is gone or the user logged out: nothing more counts.
const dropped = Symbol('the page moved on');

export interface DiagnosisResult {
  agentId: SupportedAgentId;
  ok: boolean;
  issues: string[];
  checked: string[];
  envConflicts: EnvConflict[];
  reported: boolean;
}

export interface DiagnosisDeps {
  wait(ms: number): Promise<void>;
  showResult(result: DiagnosisResult): void;
}

export async function runDiagnosis(host: AgentFlowHost, agent: CatalogAgent, deps: DiagnosisDeps): Promise<void> {
  const agentId = agent.id as SupportedAgentId;
  const live = liveCheck(host);
  const named = { agentId, agentName: agent.name };
  const issues: string[] = [];
  const checked: string[] = [];
  let envConflicts: EnvConflict[] = [];
  let detection: AgentDetection | undefined;

  host.dispatch({ type: 'agents/activated', agentId, phase: 'diagnosing' });
  host.setBusy(true);
  host.clearBanner();
  host.dispatch({ type: 'agents/stepsChosen', labels: diagnosisStepLabels });
  host.dispatch({ type: 'agents/stepSet', step: 1 });
  host.dispatch({ type: 'agents/progressReset' });
  host.sendAppEvent('desktop.agent_diagnose_started', named);
  try {
    await deps.wait(diagnosisStepMs);
    if (!live()) throw dropped;
    detection = await redetect(host, agentId);
    if (!live()) throw dropped;
    checked.push('本地安装状态');
    host.dispatch({ type: 'agents/stepSet', step: 2 });

    await deps.wait(diagnosisStepMs);
    if (!live()) throw dropped;
    checked.push('RivuzEzeded 配置状态');
    if (!detection.configExists) issues.push('未检测到 RivuzEzeded 接入配置。');
    if (isDesktopAgent(agent) && !detection.desktopInstalled) issues.push(`未检测到 ${agent.name} 客户端应用。`);
    if (isTerminalAgent(agent) && !detection.cliInstalled) issues.push(`未检测到 ${agent.name} 命令行。`);
    host.dispatch({ type: 'agents/stepSet', step: 3 });

    await deps.wait(diagnosisStepMs);
    if (!live()) throw dropped;
    checked.push('全局环境变量覆盖风险');
    envConflicts = await host.core.detectAgentEnvConflicts(agentId);
    if (!live()) throw dropped;
    if (envConflicts.length > 0) {
      issues.push(`检测到 ${envConflicts.length} 个全局环境变量可能覆盖 Velto 写入的 ${agent.name} 配置，请检查后重启终端或应用。`);
    }
    host.dispatch({ type: 'agents/stepSet', step: 4 });

    await deps.wait(diagnosisStepMs);
    if (!live()) throw dropped;

    checked.push('RivuzEzeded 网关连通性');
    const apiKey = host.account()?.apiKey;
    if (!apiKey) {
      issues.push('当前客户端未恢复登录状态，无法验证 RivuzEzeded 网关连通性。');
    } else {
      const smoke = await host.core.smoke({ apiBaseUrl: host.apiBaseUrl, apiKey, model: agentModel(agent) });
      if (!live()) throw dropped;
      if (!smokePassed(smoke)) issues.push(`网关连通性测试失败：${smoke.message}`);
    }

    const ok = issues.length === 0;
    if (!ok) {
      host.sendAppEvent('desktop.agent_diagnose_reported', {
        ...named,
        issues,
        checked,
        platform: detection.platform,
        cliInstalled: detection.cliInstalled,
        desktopInstalled: detection.desktopInstalled,
        configExists: detection.configExists,
      });
    }
    host.sendAppEvent('desktop.agent_diagnose_completed', { ...named, ok, issueCount: issues.length });
    deps.showResult({ agentId, ok, issues, checked, envConflicts, reported: !ok });
  } catch (failure) {
    if (failure !== dropped && live()) {
      const text = host.friendlyErrorText(failure);
      issues.push(`诊断过程失败：${text}`);
      host.sendAppEvent('desktop.agent_diagnose_reported', { ...named, issues, checked, errorMessage: text });
      deps.showResult({ agentId, ok: false, issues, checked, envConflicts, reported: true });
    }
  } finally {
    if (live()) {
      const known = detection ?? host.agents().detections[agentId];
      host.dispatch({ type: 'agents/phaseSet', agentId, phase: isAgentConfigured(agent, known) ? 'installed' : 'idle' });
      host.dispatch({ type: 'agents/stepSet', step: 0 });
    }
    host.setBusy(false);
  }
}
