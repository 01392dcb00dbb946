import { describe, expect, it } from 'vitest';
import { spring, type SpringConfig } from './spring';

// Integrates m·x'' = -k·(x - 1) - c·x' from rest at 0 with classic Runge-Kutta steps.
function integrate({ damping, stiffness, mass }: SpringConfig, seconds: number, steps = 20_000): number {
  const h = seconds / steps;
  let x = 0;
  let v = 0;
  const accel = (px: number, pv: number) => (-stiffness * (px - 1) - damping * pv) / mass;
  for (let i = 0; i < steps; i++) {
    const k1x = v;
    const k1v = accel(x, v);
    const k2x = v + (h / 2) * k1v;
    const k2v = accel(x + (h / 2) * k1x, v + (h / 2) * k1v);
    const k3x = v + (h / 2) * k2v;
    const k3v = accel(x + (h / 2) * k2x, v + (h / 2) * k2v);
    const k4x = v + h * k3v;
    const k4v = accel(x + h * k3x, v + h * k3v);
    x += (h / 6) * (k1x + 2 * k2x + 2 * k3x + k4x);
    v += (h / 6) * (k1v + 2 * k2v + 2 * k3v + k4v);
  }
  return x;
}

describe('spring', () => {
  const cases: [string, SpringConfig][] = [
    ['the centre tile (under-damped)', { damping: 13, stiffness: 190, mass: 0.9 }],
    ['the stage drift (over-damped)', { damping: 30, stiffness: 18, mass: 1.4 }],
    ['a critically damped one', { damping: 20, stiffness: 100, mass: 1 }],
  ];

  it.each(cases)('matches a numerical integration: %s', (_name, config) => {
    for (const frame of [1, 5, 12, 20, 30, 45, 60, 90, 150, 300, 412]) {
      expect(spring(frame, 60, config)).toBeCloseTo(integrate(config, frame / 60), 7);
    }
  });

  it('rests at 0 before its release and overshoots only when under-damped', () => {
    const tile = cases[0]![1];
    const drift = cases[1]![1];
    expect(spring(-30, 60, tile)).toBe(0);
    expect(spring(0, 60, tile)).toBe(0);
    const tileFrames = Array.from({ length: 120 }, (_, f) => spring(f, 60, tile));
    expect(Math.max(...tileFrames)).toBeGreaterThan(1.1);
    const driftFrames = Array.from({ length: 600 }, (_, f) => spring(f, 60, drift));
    expect(Math.max(...driftFrames)).toBeLessThan(1);
    expect(spring(438, 60, tile)).toBeCloseTo(1, 9);
  });
});
