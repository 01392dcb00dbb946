// A clock that only moves when the test says so: timers fire in order of their due time.
import { act } from '@testing-library/react';
import type { Clock } from '../../frame/clock';

export interface ManualClock extends Clock {
  // Moves time forward by `ms`, firing every timer that falls due on the way.
  advance(ms: number): Promise<void>;
  // Timers still waiting.
  pending(): number;
}

export function manualClock(start = Date.UTC(2026, 0, 1)): ManualClock {
  let now = start;
  let nextId = 1;
  const timers = new Map<number, { due: number; run: () => void }>();
  return {
    now: () => new Date(now),
    setTimeout(run, ms) {
      const id = nextId++;
      timers.set(id, { due: now + Math.max(0, ms), run });
      return id;
    },
    clearTimeout(handle) {
      timers.delete(handle as number);
    },
    pending: () => timers.size,
    async advance(ms) {
      const end = now + ms;
      for (;;) {
        const due = [...timers.entries()].filter(([, t]) => t.due <= end).sort((a, b) => a[1].due - b[1].due || a[0] - b[0]);
        const first = due[0];
        if (!first) break;
        timers.delete(first[0]);
        now = first[1].due;
        await act(async () => {
          first[1].run();
          await Promise.resolve();
        });
      }
      now = end;
      await act(async () => {
        await Promise.resolve();
      });
    },
  };
}
