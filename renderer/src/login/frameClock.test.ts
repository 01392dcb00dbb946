import { describe, expect, it } from 'vitest';
import { startFrameClock, type ClockEnvironment } from './frameClock';

// A hand-driven display: `advance` moves time and runs the frames that are due every 1000/120 ms.
function fakeDisplay() {
  let time = 0;
  let active = true;
  let next = 1;
  const pending = new Map<number, () => void>();
  const watchers = new Set<() => void>();
  const env: ClockEnvironment = {
    now: () => time,
    requestFrame: (callback) => (pending.set(next, callback), next++),
    cancelFrame: (handle) => void pending.delete(handle),
    isActive: () => active,
    watchActivity: (onChange) => (watchers.add(onChange), () => watchers.delete(onChange)),
  };
  return {
    env,
    pending,
    watchers,
    advance(ms: number) {
      for (let t = 0; t < ms; t += 1000 / 120) {
        time += 1000 / 120;
        const due = [...pending.values()];
        pending.clear();
        due.forEach((callback) => callback());
      }
    },
    setActive(value: boolean) {
      active = value;
      watchers.forEach((w) => w());
    },
  };
}

describe('frame clock', () => {
  it('counts 60 frames a second, each frame once, even on a faster display', () => {
    const display = fakeDisplay();
    const frames: number[] = [];
    startFrameClock(display.env, (f) => frames.push(f));
    display.advance(1000);
    expect(frames.at(-1)).toBe(60);
    expect(new Set(frames).size).toBe(frames.length);
    expect(frames.length).toBeLessThanOrEqual(61);
  });

  it('stops while inactive, schedules nothing then, and keeps the time it had', () => {
    const display = fakeDisplay();
    const frames: number[] = [];
    startFrameClock(display.env, (f) => frames.push(f));
    display.advance(500);
    display.setActive(false);
    const paused = frames.at(-1)!;
    expect(display.pending.size).toBe(0);
    display.advance(5000);
    expect(frames.at(-1)).toBe(paused);
    display.setActive(true);
    display.advance(500);
    expect(frames.at(-1)).toBe(60);
  });

  it('does not start while inactive, and stops for good when asked', () => {
    const display = fakeDisplay();
    display.setActive(false);
    const frames: number[] = [];
    const stop = startFrameClock(display.env, (f) => frames.push(f));
    display.advance(1000);
    expect(frames).toEqual([]);
    display.setActive(true);
    display.advance(100);
    stop();
    expect(display.pending.size).toBe(0);
    expect(display.watchers.size).toBe(0);
    const last = frames.at(-1);
    display.advance(1000);
    expect(frames.at(-1)).toBe(last);
  });
});
