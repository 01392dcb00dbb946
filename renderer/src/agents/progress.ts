import { isWorkingPhase, type AgentPhase } from './phases';

export const progressTickMs = 120;
export const slowHintMs = 18_000;

// Where a working step creeps towards: never past 96 until the flow ends, never below 12 so that a
// step that has only begun still shows movement.
export function progressTarget(step: number, stepCount: number): number {
  const ratio = stepCount === 0 ? 0 : step / stepCount;
  return Math.min(96, Math.max(12, ratio * 96));
}

// One tick of the simulated progress of the active row.
export function nextProgress(progress: number, phase: AgentPhase, step: number, stepCount: number): number {
  if (phase === 'installed') return 100;
  if (!isWorkingPhase(phase)) return 0;
  const target = progressTarget(step, stepCount);
  return Math.min(target, progress + Math.max(0.18, (target - progress) * 0.035));
}
