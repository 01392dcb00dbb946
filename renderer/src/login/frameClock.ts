// The hero's frame clock: 60 frames per second of time the page is visible and focused. Time
// spent hidden or in the background does not count, and no frame is scheduled meanwhile.
import { HERO_FPS } from './heroStage';

export interface ClockEnvironment {
  now(): number;
  requestFrame(callback: () => void): number;
  cancelFrame(handle: number): void;
  /** The page is visible and its window has the focus. */
  isActive(): boolean;
  /** Calls `onChange` whenever visibility or focus may have changed; answers the unsubscribe. */
  watchActivity(onChange: () => void): () => void;
}

/** Runs the clock, reporting each new frame number once; answers the stop function. */
export function startFrameClock(env: ClockEnvironment, onFrame: (frame: number) => void): () => void {
  let elapsed = 0;
  let since: number | null = null;
  let handle: number | null = null;
  let shown = -1;

  const report = () => {
    const frame = Math.floor(((elapsed + (since === null ? 0 : env.now() - since)) * HERO_FPS) / 1000);
    if (frame !== shown) {
      shown = frame;
      onFrame(frame);
    }
  };
  const tick = () => {
    handle = env.requestFrame(tick);
    report();
  };
  const update = () => {
    const active = env.isActive();
    if (active && since === null) {
      since = env.now();
      handle = env.requestFrame(tick);
    } else if (!active && since !== null) {
      elapsed += env.now() - since;
      since = null;
      if (handle !== null) env.cancelFrame(handle);
      handle = null;
    }
  };

  const unwatch = env.watchActivity(update);
  update();
  return () => {
    unwatch();
    if (handle !== null) env.cancelFrame(handle);
    handle = null;
    since = null;
  };
}

export function browserClockEnvironment(win: Window = window): ClockEnvironment {
  const doc = win.document;
  return {
    now: () => win.performance.now(),
    requestFrame: (callback) => win.requestAnimationFrame(callback),
    cancelFrame: (handle) => win.cancelAnimationFrame(handle),
    isActive: () => doc.visibilityState === 'visible' && doc.hasFocus(),
    watchActivity(onChange) {
      doc.addEventListener('visibilitychange', onChange);
      win.addEventListener('focus', onChange);
      win.addEventListener('blur', onChange);
      return () => {
        doc.removeEventListener('visibilitychange', onChange);
        win.removeEventListener('focus', onChange);
        win.removeEventListener('blur', onChange);
      };
    },
  };
}
