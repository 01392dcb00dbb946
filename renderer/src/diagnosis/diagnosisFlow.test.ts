import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { catalogAgent } from '../agents/catalog';
import type { EnvConflict } from '../agents/records';
import { createRecordingHost, detection, installed } from '../agents/testing/recordingHost';
import { conflictLine } from './conflictLine';
import { runDiagnosis, type DiagnosisResult } from './diagnosisFlow';

const userConflict: EnvConflict = { varName: 'OPENAI_API_KEY', varValue: 'sk-o****1234', sourceType: 'user', sourcePath: 'HKEY_CURRENT_USER\\Environment' };
const machineConflict: EnvConflict = {
  varName: 'OPENAI_BASE_URL',
  varValue: 'https://other.example/v1',
  sourceType: 'machine',
  sourcePath: 'HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Control\\Session Manager\\Environment',
};

function diagnosable(agentId: string, opts: { connected?: boolean; account?: { apiKey: string } | null } = {}) {
  const fake = createRecordingHost({ account: opts.account === undefined ? { apiKey: 'sk-velto-key' } : opts.account });
  fake.answer('detectAgent', () => installed(agentId, opts.connected ?? true));
  fake.answer('detectAgentEnvConflicts', []);
  fake.answer('smoke', { ok: true, status: 200, message: '路由验证通过。' });
  const results: DiagnosisResult[] = [];
  const run = () =>
    runDiagnosis(fake.host, catalogAgent(agentId), {
      wait: (ms) => new Promise((resolve) => setTimeout(resolve, ms)),
      showResult: (result) => results.push(result),
    });
  return { fake, results, run };
}

describe('the diagnosis', () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  it('runs its four steps 180 ms apart and finds nothing wrong with a healthy agent', async () => {
    const { fake, results, run } = diagnosable('claude-cli');
    const done = run();
    expect(fake.state.phases['claude-cli']).toBe('diagnosing');
    expect(fake.state.step).toBe(1);
    expect(fake.names()).toEqual([]);
    await vi.advanceTimersByTimeAsync(179);
    expect(fake.names()).toEqual([]);
    await vi.advanceTimersByTimeAsync(1);
    expect(fake.names()).toEqual(['detectAgent']);
    expect(fake.state.step).toBe(2);
    await vi.advanceTimersByTimeAsync(180);
    expect(fake.state.step).toBe(3);
    expect(fake.names()).toEqual(['detectAgent']);
    await vi.advanceTimersByTimeAsync(180);
    expect(fake.names()).toEqual(['detectAgent', 'detectAgentEnvConflicts']);
    expect(fake.state.step).toBe(4);
    await vi.advanceTimersByTimeAsync(179);
    expect(fake.names()).not.toContain('smoke');
    await vi.advanceTimersByTimeAsync(1);
    await done;
    expect(fake.calls.at(-1)).toEqual({ name: 'smoke', args: [{ apiBaseUrl: 'https://api.veltorouter.com/v1', apiKey: 'sk-velto-key', model: 'claude-sonnet-4-6' }] });
    expect(results).toEqual([
      { agentId: 'claude-cli', ok: true, issues: [], checked: ['本地安装状态', 'RivuzEzeded 配置状态', '全局环境变量覆盖风险', 'RivuzEzeded 网关连通性'], envConflicts: [], reported: false },
    ]);
    expect(fake.eventNames()).toEqual(['desktop.agent_diagnose_started', 'desktop.agent_diagnose_completed']);
    expect(fake.eventOf('desktop.agent_diagnose_completed')).toEqual({ agentId: 'claude-cli', agentName: 'Claude Code 命令行', ok: true, issueCount: 0 });
    expect(fake.state.phases['claude-cli']).toBe('installed');
    expect(fake.state.step).toBe(0);
    expect(fake.busy).toEqual([true, false]);
  });

  // [agent, what is wrong, the issue found]
  const single: [string, (d: ReturnType<typeof diagnosable>) => void, string][] = [
    ['codex-cli', ({ fake }) => fake.answer('detectAgent', () => installed('codex-cli', false)), '未检测到 RivuzEzeded 接入配置。'],
    ['codex-desktop', ({ fake }) => fake.answer('detectAgent', () => detection('codex-desktop', { configExists: true })), '未检测到 Codex 客户端 客户端应用。'],
    ['claude-cli', ({ fake }) => fake.answer('detectAgent', () => detection('claude-cli', { configExists: true })), '未检测到 Claude Code 命令行 命令行。'],
    ['claude-desktop', ({ fake }) => fake.answer('detectAgentEnvConflicts', [userConflict]), '检测到 1 个全局环境变量可能覆盖 Velto 写入的 Claude 客户端 配置，请检查后重启终端或应用。'],
    ['codex-cli', ({ fake }) => fake.answer('smoke', { ok: false, status: 500, message: 'HTTP 500: upstream failed' }), '网关连通性测试失败：HTTP 500: upstream failed'],
  ];
  it.each(single)('%s: reports %#', async (agentId, spoil, issue) => {
    const d = diagnosable(agentId);
    spoil(d);
    const done = d.run();
    await vi.runAllTimersAsync();
    await done;
    expect(d.results[0]).toMatchObject({ ok: false, issues: [issue], reported: true });
    expect(d.fake.eventOf('desktop.agent_diagnose_reported')).toMatchObject({ agentId, issues: [issue], checked: d.results[0]!.checked, platform: 'win32' });
    expect(d.fake.eventOf('desktop.agent_diagnose_completed')).toMatchObject({ ok: false, issueCount: 1 });
  });

  it('reports the missing login instead of a smoke test, and accepts an empty wallet', async () => {
    const signedOut = diagnosable('codex-cli', { account: null });
    const done = signedOut.run();
    await vi.runAllTimersAsync();
    await done;
    expect(signedOut.fake.names()).not.toContain('smoke');
    expect(signedOut.results[0]!.issues).toEqual(['当前客户端未恢复登录状态，无法验证 RivuzEzeded 网关连通性。']);
    for (const smoke of [{ ok: false, status: 402, message: 'HTTP 402' }, { ok: false, errorType: 'insufficient_balance', message: 'x' }]) {
      const poor = diagnosable('codex-cli');
      poor.fake.answer('smoke', smoke);
      const run = poor.run();
      await vi.runAllTimersAsync();
      await run;
      expect(poor.results[0]!.ok).toBe(true);
    }
  });

  it('counts conflicts from both hives and shows each source', async () => {
    const other = { ...userConflict, varName: 'ANTHROPIC_BASE_URL', sourcePath: 'C:\\Users\\u\\profile.ps1' };
    const d = diagnosable('claude-desktop');
    d.fake.answer('detectAgentEnvConflicts', [userConflict, machineConflict]);
    const done = d.run();
    await vi.runAllTimersAsync();
    await done;
    expect(d.results[0]!.issues).toEqual(['检测到 2 个全局环境变量可能覆盖 Velto 写入的 Claude 客户端 配置，请检查后重启终端或应用。']);
    expect(d.results[0]!.envConflicts.map(conflictLine)).toEqual([
      'OPENAI_API_KEY = sk-o****1234（用户环境变量）',
      'OPENAI_BASE_URL = https://other.example/v1（系统环境变量）',
    ]);
    expect(conflictLine(other)).toBe('ANTHROPIC_BASE_URL = sk-o****1234（C:\\Users\\u\\profile.ps1）');
  });

  it('ends a failing command with its issue, the checks so far and the row back in its state', async () => {
    const d = diagnosable('codex-cli');
    d.fake.answer('detectAgent', () => detection('codex-cli'));
    d.fake.fail('detectAgentEnvConflicts', 'Command timed out: reg.exe');
    const done = d.run();
    await vi.runAllTimersAsync();
    await done;
    expect(d.results).toEqual([
      {
        agentId: 'codex-cli',
        ok: false,
        issues: ['未检测到 RivuzEzeded 接入配置。', '未检测到 Codex 命令行 命令行。', '诊断过程失败：请求超时，请检查网络后重试。'],
        checked: ['本地安装状态', 'RivuzEzeded 配置状态', '全局环境变量覆盖风险'],
        envConflicts: [],
        reported: true,
      },
    ]);
    expect(d.fake.eventOf('desktop.agent_diagnose_reported')).toEqual({
      agentId: 'codex-cli',
      agentName: 'Codex 命令行',
      issues: d.results[0]!.issues,
      checked: d.results[0]!.checked,
      errorMessage: '请求超时，请检查网络后重试。',
    });
    expect(d.fake.eventNames()).not.toContain('desktop.agent_diagnose_completed');
    expect(d.fake.state.phases['codex-cli']).toBe('idle');
    expect(d.fake.banners).toEqual([]);
  });

  it('falls back to the stored detection when the first step fails', async () => {
    const d = diagnosable('codex-cli');
    d.fake.host.dispatch({ type: 'agents/detected', detections: [installed('codex-cli', true)] });
    d.fake.fail('detectAgent', 'Failed to run where.exe: gone');
    const done = d.run();
    await vi.runAllTimersAsync();
    await done;
    expect(d.results[0]!.checked).toEqual([]);
    expect(d.fake.state.phases['codex-cli']).toBe('installed');
  });

  it('drops everything once the list is torn down mid-way', async () => {
    const d = diagnosable('codex-cli');
    const done = d.run();
    await vi.advanceTimersByTimeAsync(360);
    d.fake.unmount();
    await vi.runAllTimersAsync();
    await done;
    expect(d.results).toEqual([]);
    expect(d.fake.names()).toEqual(['detectAgent']);
    expect(d.fake.eventNames()).toEqual(['desktop.agent_diagnose_started']);
    expect(d.fake.busy.at(-1)).toBe(false);
  });

  it('takes at least four waits of 180 ms', async () => {
    const d = diagnosable('codex-cli');
    let finished = false;
    const done = d.run().then(() => (finished = true));
    await vi.advanceTimersByTimeAsync(719);
    expect(finished).toBe(false);
    await vi.advanceTimersByTimeAsync(1);
    await done;
    expect(finished).toBe(true);
  });
});
