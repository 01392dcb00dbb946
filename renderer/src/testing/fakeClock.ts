// A clock for page tests: time stands still until the test moves it, and timers fire in order of
// their due time as it passes them.
import type { Clock } from '../frame/clock';

export interface FakeClock extends Clock {
  advance(ms: number): void;
  // Timers not yet fired.
  pending(): number;
}

export function createFakeClock(start = Date.UTC(2026, 0, 2, 3, 4, 5, 678)): FakeClock {
  let now = start;
  let nextId = 0;
  const timers = new Map<number, { due: number; run: () => void }>();
  return {
    now: () => new Date(now),
    setTimeout(run, ms) {
      const id = ++nextId;
      timers.set(id, { due: now + Math.max(0, ms), run });
      return id;
    },
    clearTimeout(handle) {
      timers.delete(handle as number);
    },
    advance(ms) {
      const end = now + ms;
      for (;;) {
        let first: [number, { due: number; run: () => void }] | undefined;
        for (const entry of timers) if (entry[1].due <= end && (!first || entry[1].due < first[1].due)) first = entry;
        if (!first) break;
        timers.delete(first[0]);
        now = first[1].due;
        first[1].run();
      }
      now = end;
    },
    pending: () => timers.size,
  };
}
