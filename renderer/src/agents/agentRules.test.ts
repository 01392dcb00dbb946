import { describe, expect, it } from 'vitest';
import { agentCatalog, agentModel, catalogAgent, openActionLabel } from './catalog';
import { formatInstallCount } from './formatInstallCount';
import { isAgentConfigured, isAgentInstalled, isKnownNotInstalled, rowPhase, type AgentPhase } from './phases';
import type { AgentDetection, SmokeResult } from './records';
import { extendInstallOrder, orderedAgents } from './rowOrder';
import { isInsufficientBalance, smokePassed } from './smokeVerdict';

function detection(agentId: string, flags: Partial<AgentDetection> = {}): AgentDetection {
  return {
    platform: 'win32',
    agentId,
    agentName: agentId,
    available: false,
    cliInstalled: false,
    desktopInstalled: false,
    configExists: false,
    configPath: '/home/u/.codex/config.toml',
    evidence: [],
    ...flags,
  };
}

describe('the catalog', () => {
  it('lists the eight agents, four of them supported, with their models and open labels', () => {
    expect(agentCatalog.map((a) => [a.id, a.name, a.supported, a.installs])).toEqual([
      ['codex-desktop', 'Codex 客户端', true, 128000],
      ['claude-desktop', 'Claude 客户端', true, 73000],
      ['claude-cli', 'Claude Code 命令行', true, 96000],
      ['codex-cli', 'Codex 命令行', true, 54000],
      ['openclaw', 'OpenClaw', false, null],
      ['gemini-cli', 'Gemini CLI', false, null],
      ['opencode', 'OpenCode', false, null],
      ['hermes', 'Hermes', false, null],
    ]);
    expect(agentCatalog.map((a) => [a.id, agentModel(a), openActionLabel(a)]).slice(0, 4)).toEqual([
      ['codex-desktop', 'gpt-5.5', '打开应用'],
      ['claude-desktop', 'claude-sonnet-4-6', '打开应用'],
      ['claude-cli', 'claude-sonnet-4-6', '打开终端'],
      ['codex-cli', 'gpt-5.5', '打开终端'],
    ]);
  });
});

describe('installed and connected', () => {
  // [agent, detection flags, installed, configured]
  const cases: [string, Partial<AgentDetection> | undefined, boolean, boolean][] = [
    ['codex-desktop', undefined, false, false],
    ['codex-desktop', { cliInstalled: true, configExists: true }, false, false],
    ['codex-desktop', { desktopInstalled: true }, true, false],
    ['codex-desktop', { desktopInstalled: true, configExists: true }, true, true],
    ['codex-cli', { desktopInstalled: true, configExists: true }, false, false],
    ['codex-cli', { cliInstalled: true, configExists: true }, true, true],
    ['claude-cli', { cliInstalled: true }, true, false],
    ['claude-desktop', { desktopInstalled: true, configExists: true }, true, true],
    ['claude-desktop', { cliInstalled: true, configExists: true }, false, false],
  ];
  it.each(cases)('%s with %j: installed %s, configured %s', (id, flags, installed, configured) => {
    const agent = catalogAgent(id);
    const found = flags && detection(id, flags);
    expect(isAgentInstalled(agent, found)).toBe(installed);
    expect(isAgentConfigured(agent, found)).toBe(configured);
  });

  it('knows an agent as not installed only with a detection, and never an unsupported one', () => {
    expect(isKnownNotInstalled(catalogAgent('codex-cli'), {})).toBe(false);
    expect(isKnownNotInstalled(catalogAgent('codex-cli'), { 'codex-cli': detection('codex-cli') })).toBe(true);
    expect(isKnownNotInstalled(catalogAgent('codex-cli'), { 'codex-cli': detection('codex-cli', { cliInstalled: true }) })).toBe(false);
    expect(isKnownNotInstalled(catalogAgent('openclaw'), { openclaw: detection('openclaw') })).toBe(false);
  });
});

describe('rowPhase', () => {
  const connected = detection('claude-cli', { cliInstalled: true, configExists: true });
  const cases: [AgentPhase | undefined, AgentDetection | undefined, AgentPhase][] = [
    [undefined, undefined, 'idle'],
    ['idle', undefined, 'idle'],
    [undefined, connected, 'installed'],
    ['idle', connected, 'installed'],
    ['failed', connected, 'failed'],
    ['awaiting', undefined, 'awaiting'],
    ['diagnosing', connected, 'diagnosing'],
    ['installed', undefined, 'installed'],
  ];
  it.each(cases)('stored %s with detection %#: %s', (stored, found, expected) => {
    const phases = stored ? { 'claude-cli': stored } : {};
    const detections = found ? { 'claude-cli': found } : {};
    expect(rowPhase(catalogAgent('claude-cli'), phases, detections)).toBe(expected);
  });
});

describe('formatInstallCount', () => {
  it.each([
    [128000, '12.8万次安装'],
    [100000, '10万次安装'],
    [73000, '7.3万次安装'],
    [10000, '1万次安装'],
    [9999, '9,999次安装'],
    [54, '54次安装'],
    [0, '0次安装'],
  ])('%d reads %s', (count, text) => {
    expect(formatInstallCount(count)).toBe(text);
  });
});

describe('isInsufficientBalance', () => {
  const cases: [Partial<SmokeResult>, boolean][] = [
    [{ errorType: 'insufficient_balance' }, true],
    [{ errorCode: 402 }, true],
    [{ status: 402 }, true],
    [{ message: 'HTTP 403: Insufficient Balance on account' }, true],
    [{ message: '余额不足' }, true],
    [{ status: 500, message: 'HTTP 500: upstream failed' }, false],
    [{ status: 401, errorType: 'invalid_api_key', message: 'HTTP 401: bad key' }, false],
    [{ message: 'insufficient quota' }, false],
  ];
  it.each(cases)('%j: %s', (fields, expected) => {
    const result: SmokeResult = { ok: false, message: '', ...fields };
    expect(isInsufficientBalance(result)).toBe(expected);
    expect(smokePassed(result)).toBe(expected);
  });

  it('passes an ok result', () => {
    expect(smokePassed({ ok: true, status: 200, message: '路由验证通过。' })).toBe(true);
  });
});

describe('row order', () => {
  const connected = (id: string) => detection(id, { cliInstalled: true, desktopInstalled: true, configExists: true });
  const ids = (order: readonly string[]) => orderedAgents(order).map((a) => a.id);

  it('shows the catalog order while nothing is connected', () => {
    expect(extendInstallOrder([], {}, {})).toEqual([]);
    expect(ids([])).toEqual(agentCatalog.map((a) => a.id));
  });

  it('appends agents as they are first seen connected, whatever their catalog order', () => {
    let order = extendInstallOrder([], {}, { 'codex-cli': connected('codex-cli') });
    expect(order).toEqual(['codex-cli']);
    order = extendInstallOrder(order, { 'claude-desktop': 'installed' }, { 'codex-cli': connected('codex-cli') });
    expect(order).toEqual(['codex-cli', 'claude-desktop']);
    expect(ids(order).slice(0, 4)).toEqual(['codex-cli', 'claude-desktop', 'codex-desktop', 'claude-cli']);
  });

  it('keeps an agent in place once it is no longer connected, and keeps the same array when nothing joins', () => {
    const order = ['claude-cli'];
    expect(extendInstallOrder(order, { 'claude-cli': 'failed' }, {})).toBe(order);
  });

  it('adds several newly connected agents in catalog order', () => {
    const found = { 'codex-cli': connected('codex-cli'), 'codex-desktop': connected('codex-desktop') };
    expect(extendInstallOrder([], {}, found)).toEqual(['codex-desktop', 'codex-cli']);
  });
});
