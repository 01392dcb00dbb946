import { connectStepLabels, installStepLabels } from './agentsState';
import {
  agentModel,
  agentTarget,
  catalogAgent,
  openActionLabel,
  supportedAgents,
  type CatalogAgent,
  type SupportedAgentId,
} from './catalog';
import { liveCheck, type AgentFlowHost, type BannerSegment } from './flowHost';
import { isAgentConfigured, isAgentInstalled, rowPhase } from './phases';
import type { AgentDetection, CodexDetection, InstallResult } from './records';
import { isMockKey } from './settings';
import { isInsufficientBalance, smokePassed } from './smokeVerdict';

const telemetrySource = 'zovadezadez-edizuzo';
const minimumOpenBalance = 0.1;

type Agent = CatalogAgent & { id: SupportedAgentId };

function supported(agent: CatalogAgent): Agent {
  if (!agent.supported) throw new Error(`${agent.id} is not supported`);
  return agent as Agent;
}

function named(agent: CatalogAgent) {
  return { agentId: agent.id, agentName: agent.name };
}

function modelled(agent: CatalogAgent) {
  const model = agentModel(agent);
  return { target: agentTarget, model, smokeModel: model };
}

function detectionFlags(detection: AgentDetection) {
  return {
    platform: detection.platform,
    cliInstalled: detection.cliInstalled,
    desktopInstalled: detection.desktopInstalled,
    configExists: detection.configExists,
  };
}

// An answer that is not a detection record (a bridge without the command answers null) is a failure.
function isDetection(value: unknown): value is AgentDetection {
  return typeof value === 'object' && value !== null && typeof (value as AgentDetection).agentId === 'string';
}

function isCodexDetection(value: unknown): value is CodexDetection {
  return typeof value === 'object' && value !== null && typeof (value as CodexDetection).native === 'object' && (value as CodexDetection).native !== null;
}

// Refreshes one row from the core; callers that only refresh ignore its failure.
export async function redetect(host: AgentFlowHost, agentId: SupportedAgentId): Promise<AgentDetection> {
  const live = liveCheck(host);
  const detection: unknown = await host.core.detectAgent(agentId);
  if (!isDetection(detection)) throw `detect_agent answered no detection for ${agentId}`;
  if (live()) host.dispatch({ type: 'agents/detected', detections: [detection] });
  return detection;
}

function redetectQuietly(host: AgentFlowHost, agentId: SupportedAgentId): void {
  redetect(host, agentId).catch(() => undefined);
}

const codexEventBase = { agentId: 'codex-desktop', agentName: 'Codex', source: 'main_entry' };

// The Codex detection with its three events (entry into the main view, and after disconnecting the app).
export async function detectCodexWithEvents(host: AgentFlowHost): Promise<void> {
  const live = liveCheck(host);
  host.sendAppEvent('desktop.agent_detect_started', codexEventBase);
  try {
    const detection: unknown = await host.core.detectCodex();
    if (!live()) return;
    if (!isCodexDetection(detection)) throw 'detect_codex answered no detection';
    host.dispatch({ type: 'agents/codexDetected', detection });
    host.sendAppEvent('desktop.agent_detect_completed', {
      ...codexEventBase,
      platform: detection.platform,
      nativeAvailable: detection.native.available,
      cliInstalled: detection.native.cliInstalled,
      desktopInstalled: detection.native.desktopInstalled,
      configExists: detection.native.configExists,
      wslAvailable: detection.wsl?.available ?? null,
    });
  } catch (failure) {
    if (!live()) return;
    const text = host.friendlyErrorText(failure);
    host.sendAppEvent('desktop.agent_detect_failed', { ...codexEventBase, errorMessage: text });
    host.showBanner({ kind: 'error', title: '检测 Codex 失败', text });
  }
}

// Every entry into the main view: Codex on its own, and all supported agents at once.
export async function detectOnEntry(host: AgentFlowHost): Promise<void> {
  const live = liveCheck(host);
  const agents = Promise.allSettled(supportedAgents.map((agent) => host.core.detectAgent(agent.id))).then((results) => {
    if (!live()) return;
    const detections = results.flatMap((result) => (result.status === 'fulfilled' && isDetection(result.value) ? [result.value] : []));
    if (detections.length > 0) host.dispatch({ type: 'agents/detected', detections });
  });
  await Promise.all([detectCodexWithEvents(host), agents]);
}

// The row's main button.
export async function onAgentAction(host: AgentFlowHost, entry: CatalogAgent): Promise<void> {
  const agent = supported(entry);
  const { phases, detections } = host.agents();
  const phase = rowPhase(agent, phases, detections);
  host.sendAppEvent('desktop.agent_action_clicked', { ...named(agent), supported: agent.supported, phase });
  if (phase === 'failed' || phase === 'awaiting') return connectAgent(host, agent);
  if (phase === 'installed') return openAgent(host, agent);
  const detection = detections[agent.id];
  if (isAgentConfigured(agent, detection)) return openAgent(host, agent);
  if (isAgentInstalled(agent, detection)) return connectAgent(host, agent);
  return installAgent(host, agent);
}

export async function installAgent(host: AgentFlowHost, entry: CatalogAgent): Promise<void> {
  const agent = supported(entry);
  const live = liveCheck(host);
  host.dispatch({ type: 'agents/activated', agentId: agent.id, phase: 'idle' });
  host.clearBanner();
  host.sendAppEvent('desktop.agent_install_clicked', { ...named(agent), target: agentTarget, model: agentModel(agent), platform: host.platformName });
  host.setBusy(true);
  try {
    host.dispatch({ type: 'agents/stepsChosen', labels: installStepLabels });
    host.dispatch({ type: 'agents/phaseSet', agentId: agent.id, phase: 'installing' });
    host.dispatch({ type: 'agents/stepSet', step: 1 });
    let result: InstallResult;
    try {
      result = await host.core.openAgentInstall(agent.id);
    } catch (failure) {
      if (!live()) return;
      const text = host.friendlyErrorText(failure);
      host.sendAppEvent('desktop.agent_download_failed', { ...named(agent), errorMessage: text });
      host.showBanner({ kind: 'error', title: '安装失败', text });
      // Back to what detection says, so the button can be used again.
      host.dispatch({ type: 'agents/phaseSet', agentId: agent.id, phase: 'idle' });
      host.dispatch({ type: 'agents/stepSet', step: 0 });
      return;
    }
    await redetect(host, agent.id).catch(() => undefined);
    if (!live()) return;
    if (result.installed) {
      if (result.installedByInstaller) {
        host.sendAppEvent('desktop.agent_install_completed', { ...named(agent), requiresManualAction: result.requiresManualAction });
      } else {
        host.sendAppEvent('desktop.agent_already_installed', { agentId: agent.id, requiresManualAction: result.requiresManualAction });
      }
      await configureAgent(host, agent, 2);
    } else {
      showInstallInstructions(host, agent, result);
    }
  } finally {
    host.setBusy(false);
  }
}

function showInstallInstructions(host: AgentFlowHost, agent: Agent, result: InstallResult): void {
  host.dispatch({ type: 'agents/activated', agentId: agent.id, phase: 'awaiting' });
  host.dispatch({ type: 'agents/stepSet', step: 0 });
  host.sendAppEvent('desktop.agent_download_opened', { ...named(agent), platform: host.platformName });
  if (agent.id !== 'codex-desktop') {
    host.showBanner({
      kind: 'info',
      sticky: true,
      title: `${agent.name} 安装说明已打开`,
      text: '请按页面完成安装；安装完成后回到这里点击「一键接入」，应用会先检测安装状态再写入 RivuzEzeded 配置。',
    });
    return;
  }
  const fallback = result.fallbackDownloadUrl;
  const segments: BannerSegment[] = fallback
    ? ['如遇问题，可点击', { label: 'OpenAI官方安装包', action: () => void openFallbackDownload(host, agent, fallback) }]
    : ['如遇问题，可通过', { label: 'OpenAI官网', action: () => void openDownloadPage(host, agent) }];
  segments.push('自行下载，或', { label: '点击这里联系客服', action: () => host.openContact() });
  host.showBanner({ kind: 'info', sticky: true, title: 'Codex已在浏览器内开始下载，请完成后续安装。', text: '', segments });
}

async function openFallbackDownload(host: AgentFlowHost, agent: Agent, url: string): Promise<void> {
  host.sendAppEvent('desktop.agent_download_opened', { ...named(agent), source: 'fallback_banner_link', platform: host.platformName });
  try {
    await host.core.openExternalUrl(url);
  } catch (failure) {
    if (host.mounted()) host.showBanner({ kind: 'error', title: '打开备用下载失败', text: host.friendlyErrorText(failure) });
  }
}

async function openDownloadPage(host: AgentFlowHost, agent: Agent): Promise<void> {
  host.sendAppEvent('desktop.agent_download_opened', { ...named(agent), source: 'banner_link' });
  try {
    await host.core.openAgentInstall(agent.id);
  } catch (failure) {
    if (host.mounted()) host.showBanner({ kind: 'error', title: '打开下载页失败', text: host.friendlyErrorText(failure) });
  }
}

export async function connectAgent(host: AgentFlowHost, entry: CatalogAgent): Promise<void> {
  const agent = supported(entry);
  const live = liveCheck(host);
  host.dispatch({ type: 'agents/activated', agentId: agent.id, phase: 'idle' });
  host.clearTransientBanner();
  host.sendAppEvent('desktop.agent_open_clicked', { ...named(agent), target: agentTarget, model: agentModel(agent) });
  host.setBusy(true);
  try {
    host.dispatch({ type: 'agents/stepsChosen', labels: connectStepLabels });
    host.dispatch({ type: 'agents/phaseSet', agentId: agent.id, phase: 'configuring' });
    host.dispatch({ type: 'agents/stepSet', step: 1 });
    let detection: AgentDetection;
    try {
      detection = await redetect(host, agent.id);
    } catch (failure) {
      if (!live()) return;
      const text = host.friendlyErrorText(failure);
      host.sendAppEvent('desktop.agent_open_failed', { ...named(agent), errorMessage: text });
      host.showBanner({ kind: 'error', title: '打开失败', text });
      host.dispatch({ type: 'agents/phaseSet', agentId: agent.id, phase: 'idle' });
      host.dispatch({ type: 'agents/stepSet', step: 0 });
      return;
    }
    if (!live()) return;
    if (!isAgentInstalled(agent, detection)) {
      host.dispatch({ type: 'agents/phaseSet', agentId: agent.id, phase: 'awaiting' });
      host.dispatch({ type: 'agents/stepSet', step: 0 });
      host.sendAppEvent('desktop.agent_open_blocked', { ...named(agent), reason: 'agent_not_installed', ...detectionFlags(detection) });
      host.dispatch({ type: 'agents/dialogOpened', dialog: { kind: 'notDetected', view: 'first' } });
      return;
    }
    host.sendAppEvent('desktop.agent_open_detected', { ...named(agent), ...detectionFlags(detection) });
    await configureAgent(host, agent, 1);
  } finally {
    host.setBusy(false);
  }
}

// Writes the agent's routing configuration and proves it with a smoke test.
export async function configureAgent(host: AgentFlowHost, agent: Agent, firstStep: 1 | 2): Promise<void> {
  const live = liveCheck(host);
  const model = agentModel(agent);
  host.dispatch({ type: 'agents/activated', agentId: agent.id, phase: 'idle' });
  host.sendAppEvent('desktop.agent_configure_started', { ...named(agent), ...modelled(agent), hasAccount: Boolean(host.account()?.apiKey) });
  host.setBusy(true);
  try {
    host.clearTransientBanner();
    host.dispatch({ type: 'agents/phaseSet', agentId: agent.id, phase: 'configuring' });
    host.dispatch({ type: 'agents/stepSet', step: firstStep });
    let apiKey = host.account()?.apiKey ?? '';
    if (!apiKey) {
      const account = await host.core.login(host.siteUrl);
      if (!live()) return;
      host.adoptAccount(account);
      apiKey = account.apiKey ?? '';
    }
    const written = await host.core.install({ agentId: agent.id, target: agentTarget, siteUrl: host.siteUrl, apiKey, model });
    if (!live()) return;
    host.sendAppEvent('desktop.agent_config_written', {
      ...named(agent),
      ...modelled(agent),
      apiBaseUrl: written.apiBaseUrl,
      hasBackup: Boolean(written.backupPath),
      envPersistenceCount: written.envPersistence.length,
    });
    host.dispatch({ type: 'agents/stepSet', step: firstStep + 1 });
    const smoke = await host.core.smoke({ apiBaseUrl: written.apiBaseUrl, apiKey, model });
    if (!live()) return;
    if (smokePassed(smoke)) {
      host.dispatch({ type: 'agents/phaseSet', agentId: agent.id, phase: 'installed' });
      host.clearBanner();
      host.dispatch({ type: 'agents/dialogOpened', dialog: { kind: 'success' } });
      const verdict = { smokeOk: smoke.ok, smokeStatus: smoke.status ?? null, smokeErrorType: smoke.errorType ?? null };
      host.sendAppEvent('install.succeeded', {
        agentId: agent.id,
        ...modelled(agent),
        source: telemetrySource,
        ...verdict,
        insufficientBalanceAccepted: !smoke.ok && isInsufficientBalance(smoke),
      });
      host.sendAppEvent('desktop.agent_configure_succeeded', { ...named(agent), ...modelled(agent), ...verdict });
      redetectQuietly(host, agent.id);
      return;
    }
    host.sendAppEvent('desktop.agent_smoke_failed', {
      ...named(agent),
      ...modelled(agent),
      status: smoke.status ?? null,
      errorCode: smoke.errorCode ?? null,
      errorType: smoke.errorType ?? null,
      message: smoke.message,
    });
    configureFailed(host, agent, `配置已写入，但测试请求失败:${smoke.message}`);
  } catch (failure) {
    if (live()) configureFailed(host, agent, host.friendlyErrorText(failure));
  } finally {
    host.setBusy(false);
  }
}

function configureFailed(host: AgentFlowHost, agent: Agent, reason: string): void {
  const model = agentModel(agent);
  host.dispatch({ type: 'agents/stepSet', step: 0 });
  host.dispatch({ type: 'agents/phaseSet', agentId: agent.id, phase: 'failed' });
  host.dispatch({ type: 'agents/dialogOpened', dialog: { kind: 'failure' } });
  host.sendAppEvent('install.failed', { agentId: agent.id, target: agentTarget, model, source: telemetrySource, reason });
  host.sendAppEvent('desktop.agent_configure_failed', { ...named(agent), target: agentTarget, model, reason });
}

// Opens a connected agent, after the account and balance checks.
export async function openAgent(host: AgentFlowHost, entry: CatalogAgent): Promise<void> {
  const agent = supported(entry);
  const label = openActionLabel(agent);
  const blocked = { ...named(agent), source: 'open_app_button' };
  host.dispatch({ type: 'agents/activated', agentId: agent.id, phase: 'installed' });
  host.sendAppEvent('desktop.agent_open_clicked', blocked);
  const apiKey = host.account()?.apiKey ?? '';
  if (!apiKey) {
    host.sendAppEvent('desktop.agent_open_blocked', { ...blocked, reason: 'not_logged_in' });
    host.showBanner({ kind: 'error', title: '打开失败', text: `请先登录后再${label}。` });
    return;
  }
  const wallet = host.wallet();
  if (!wallet) {
    if (isMockKey(apiKey)) return;
    host.sendAppEvent('desktop.agent_open_blocked', { ...blocked, reason: 'wallet_not_loaded' });
    host.showBanner({ kind: 'error', title: '余额未加载', text: `请刷新余额后再${label}。` });
    return;
  }
  const { balance } = wallet;
  if (typeof balance === 'number' && Number.isFinite(balance) && balance < minimumOpenBalance) {
    host.sendAppEvent('desktop.agent_open_blocked', { ...blocked, reason: 'insufficient_balance', currency: wallet.currency, balance });
    host.dispatch({ type: 'agents/dialogOpened', dialog: { kind: 'insufficientBalance' } });
    return;
  }
  try {
    await host.core.relaunchAgent(agent.id);
  } catch (failure) {
    if (host.mounted()) host.showBanner({ kind: 'error', title: '打开失败', text: host.friendlyErrorText(failure) });
  }
}

export function agentById(id: SupportedAgentId): Agent {
  return supported(catalogAgent(id));
}
