// Piecewise-linear mapping of a frame onto values, with easing per segment.

export type Easing = (t: number) => number;

export const easeOutCubic: Easing = (t) => 1 - (1 - t) ** 3;
export const easeInOutCubic: Easing = (t) => (t < 0.5 ? 4 * t ** 3 : 1 - (-2 * t + 2) ** 3 / 2);

export type InterpolateOptions = { easing?: Easing; extrapolate?: 'clamp' | 'extend' };

/**
 * Maps `value` from the rising `input` points onto the `output` points. Outside the range the
 * result is held at the ends (clamp, the default) or continues the outer segment (extend).
 */
export function interpolate(
  value: number,
  input: readonly number[],
  output: readonly number[],
  { easing = (t) => t, extrapolate = 'clamp' }: InterpolateOptions = {},
): number {
  if (input.length < 2 || input.length !== output.length) throw new Error('interpolate needs two or more matching points');
  for (let i = 1; i < input.length; i++) {
    if (!((input[i] as number) > (input[i - 1] as number))) throw new Error('interpolate needs a rising input range');
  }
  let segment = 1;
  while (segment < input.length - 1 && value > (input[segment] as number)) segment++;
  const x0 = input[segment - 1] as number;
  const x1 = input[segment] as number;
  const y0 = output[segment - 1] as number;
  const y1 = output[segment] as number;
  const t = (value - x0) / (x1 - x0);
  const inside = Math.min(1, Math.max(0, t));
  // Past the ends an extended segment goes on straight; the easing shapes only the inside.
  const shaped = extrapolate === 'clamp' || t === inside ? easing(inside) : t;
  return y0 + (y1 - y0) * shaped;
}
