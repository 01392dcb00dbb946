import { describe, expect, it } from 'vitest';
import { easeInOutCubic, easeOutCubic, interpolate } from './interpolate';

describe('interpolate', () => {
  it.each([
    [5, [0, 10], [0, 100], 50],
    [-5, [0, 10], [0, 100], 0],
    [15, [0, 10], [0, 100], 100],
    [0.1, [-1, -0.2, 0.4], [0.55, 0.9, 1], 0.9 + 0.05],
    [-0.6, [-1, -0.2, 0.4], [0.55, 0.9, 1], 0.55 + 0.175],
    [166 + 28, [166, 222], [0.55, 2.25], 1.4],
    [3, [0, 10], [10, 0], 7],
  ])('%d over %j -> %j gives %d', (value, input, output, expected) => {
    expect(interpolate(value, input, output)).toBeCloseTo(expected, 10);
  });

  it('eases inside the range and, when extended, continues straight outside it', () => {
    expect(interpolate(5, [0, 10], [0, 1], { easing: easeOutCubic })).toBeCloseTo(0.875, 10);
    expect(interpolate(2.5, [0, 10], [0, 1], { easing: easeInOutCubic })).toBeCloseTo(0.0625, 10);
    expect(interpolate(7.5, [0, 10], [0, 1], { easing: easeInOutCubic })).toBeCloseTo(0.9375, 10);
    expect(interpolate(20, [0, 10], [0, 1], { easing: easeOutCubic, extrapolate: 'extend' })).toBeCloseTo(2, 10);
    expect(interpolate(-10, [0, 10], [0, 1], { extrapolate: 'extend' })).toBeCloseTo(-1, 10);
    expect(interpolate(20, [0, 10], [0, 1], { easing: easeOutCubic })).toBe(1);
  });

  it('refuses ranges it cannot map', () => {
    expect(() => interpolate(1, [0], [0])).toThrow();
    expect(() => interpolate(1, [0, 1], [0, 1, 2])).toThrow();
    expect(() => interpolate(1, [0, 0], [0, 1])).toThrow();
  });
});
