// @vitest-environment jsdom
import { act, renderHook } from '@testing-library/react';
import { describe, expect, it } from 'vitest';
import { useAfterFirstFrame } from './useAfterFirstFrame';

// Display frames run by hand: `frame()` runs the callbacks asked for before it.
function fakeDisplay() {
  let next = 1;
  let pending = new Map<number, () => void>();
  return {
    win: {
      requestAnimationFrame: (callback: FrameRequestCallback) => (pending.set(next, () => callback(0)), next++),
      cancelAnimationFrame: (handle: number) => void pending.delete(handle),
    },
    frame() {
      const due = pending;
      pending = new Map();
      act(() => due.forEach((run) => run()));
    },
    waiting: () => pending.size,
  };
}

describe('joining after the first frame', () => {
  it('holds back until the frame after the first one has begun', () => {
    const display = fakeDisplay();
    const { result } = renderHook(() => useAfterFirstFrame(display.win));
    expect(result.current).toBe(false);
    display.frame(); // the view's first frame is being drawn
    expect(result.current).toBe(false);
    display.frame(); // it has been drawn
    expect(result.current).toBe(true);
    expect(display.waiting()).toBe(0);
  });

  it('asks for no frame any more once the view is gone', () => {
    const display = fakeDisplay();
    const { unmount } = renderHook(() => useAfterFirstFrame(display.win));
    display.frame();
    unmount();
    expect(display.waiting()).toBe(0);
  });
});
