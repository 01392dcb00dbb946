import { useEffect } from 'react';
import type { AgentPhase } from './phases';
import { isWorkingPhase } from './phases';
import { progressTickMs, slowHintMs } from './progress';
import type { AgentsAction } from './agentsState';

// Drives the active row's simulated progress and the slow-step hint. The tick restarts whenever the
// phase or the steps change (the value carries over); every change of step turns the hint off and,
// for a real step, arms it again.
export function useSimulatedProgress(
  phase: AgentPhase,
  step: number,
  stepCount: number,
  dispatch: (action: AgentsAction) => void,
): void {
  useEffect(() => {
    if (!isWorkingPhase(phase)) {
      // Outside a working phase the value is fixed (100 when connected, else 0): set it at once.
      dispatch({ type: 'agents/progressTicked' });
      return undefined;
    }
    const timer = setInterval(() => dispatch({ type: 'agents/progressTicked' }), progressTickMs);
    return () => clearInterval(timer);
  }, [phase, step, stepCount, dispatch]);

  useEffect(() => {
    dispatch({ type: 'agents/slowHintSet', on: false });
    if (step === 0) return undefined;
    const timer = setTimeout(() => dispatch({ type: 'agents/slowHintSet', on: true }), slowHintMs);
    return () => clearTimeout(timer);
  }, [step, dispatch]);
}
