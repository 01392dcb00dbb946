// @vitest-environment jsdom
import { act, renderHook } from '@testing-library/react';
import { useReducer } from 'react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { agentsReducer, initialAgentsState, type AgentsState } from './agentsState';
import { nextProgress, progressTarget } from './progress';
import type { AgentPhase } from './phases';
import { useSimulatedProgress } from './useSimulatedProgress';

describe('the progress formula', () => {
  it.each([
    [0, 2, 12],
    [1, 2, 48],
    [2, 2, 96],
    [1, 3, 32],
    [1, 4, 24],
    [4, 4, 96],
    [3, 0, 12],
    [0, 0, 12],
  ])('step %d of %d aims at %d', (step, count, target) => {
    expect(progressTarget(step, count)).toBeCloseTo(target, 10);
  });

  it('creeps by 3.5 % of the distance, at least 0.18, never past the target', () => {
    expect(nextProgress(0, 'configuring', 1, 2)).toBeCloseTo(48 * 0.035, 10);
    expect(nextProgress(47.9, 'configuring', 1, 2)).toBeCloseTo(48, 10);
    expect(nextProgress(40, 'configuring', 1, 2)).toBeCloseTo(40.28, 10);
    expect(nextProgress(60, 'configuring', 1, 2)).toBe(48);
    expect(nextProgress(37, 'installed', 0, 2)).toBe(100);
    expect(nextProgress(37, 'failed', 2, 2)).toBe(0);
    expect(nextProgress(37, 'idle', 1, 2)).toBe(0);
  });
});

// Runs the hook over a real reducer, as the agent list does.
function mount(start: Partial<AgentsState>) {
  const state0: AgentsState = { ...initialAgentsState, ...start };
  return renderHook(
    ({ step }: { step: number }) => {
      const [state, dispatch] = useReducer(agentsReducer, { ...state0, step });
      const phase = state.phases[state.activeAgentId] ?? 'idle';
      useSimulatedProgress(phase, state.step, state.stepLabels.length, dispatch);
      return { state, dispatch };
    },
    { initialProps: { step: state0.step } },
  );
}

function expected(progress: number, phase: AgentPhase, step: number, count: number, ticks: number): number {
  let value = progress;
  for (let i = 0; i < ticks; i += 1) value = nextProgress(value, phase, step, count);
  return value;
}

describe('the simulated progress over time', () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  // [phase, step, labels, starting progress, ticks, progress after the ticks]
  const cases: [AgentPhase, number, number, number, number, number][] = [
    ['configuring', 1, 2, 0, 0, 0],
    ['configuring', 1, 2, 0, 1, 1.68],
    ['configuring', 1, 2, 0, 10, expected(0, 'configuring', 1, 2, 10)],
    ['configuring', 1, 2, 0, 400, 48],
    ['installing', 0, 3, 0, 400, 12],
    ['diagnosing', 3, 4, 50, 1, 50 + 22 * 0.035],
    ['configuring', 2, 2, 95.9, 1, 96],
    ['installed', 0, 2, 30, 0, 100],
    ['failed', 0, 2, 30, 0, 0],
  ];
  it.each(cases)('%s at step %d of %d from %d, after %d ticks: %d', (phase, step, count, from, ticks, after) => {
    const labels = Array.from({ length: count }, (_, i) => `s${i}`);
    const { result } = mount({ phases: { 'codex-desktop': phase }, step, stepLabels: labels, progress: from });
    act(() => vi.advanceTimersByTime(ticks * 120));
    expect(result.current.state.progress).toBeCloseTo(after, 6);
  });

  it('carries the value over when the step changes and stops when the hook unmounts', () => {
    const { result, unmount } = mount({ phases: { 'codex-desktop': 'configuring' }, step: 1 });
    act(() => vi.advanceTimersByTime(5 * 120));
    const atStep1 = result.current.state.progress;
    act(() => result.current.dispatch({ type: 'agents/stepSet', step: 2 }));
    expect(result.current.state.progress).toBe(atStep1);
    act(() => vi.advanceTimersByTime(120));
    expect(result.current.state.progress).toBeCloseTo(nextProgress(atStep1, 'configuring', 2, 2), 10);
    unmount();
    expect(vi.getTimerCount()).toBe(0);
  });

  it('shows the slow hint after 18 s of one step and drops it when the step changes', () => {
    const { result } = mount({ phases: { 'codex-desktop': 'configuring' }, step: 1 });
    act(() => vi.advanceTimersByTime(17_990));
    expect(result.current.state.slowHint).toBe(false);
    act(() => vi.advanceTimersByTime(20));
    expect(result.current.state.slowHint).toBe(true);
    act(() => result.current.dispatch({ type: 'agents/stepSet', step: 2 }));
    expect(result.current.state.slowHint).toBe(false);
    act(() => vi.advanceTimersByTime(17_990));
    expect(result.current.state.slowHint).toBe(false);
    act(() => result.current.dispatch({ type: 'agents/stepSet', step: 0 }));
    act(() => vi.advanceTimersByTime(60_000));
    expect(result.current.state.slowHint).toBe(false);
  });
});
