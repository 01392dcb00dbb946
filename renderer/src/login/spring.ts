// A damped spring released at rest from 0 towards 1, solved in closed form for a given frame.

export type SpringConfig = { damping: number; stiffness: number; mass: number };

/** Position of the spring `frame` frames after its release (0 before it). */
export function spring(frame: number, fps: number, { damping, stiffness, mass }: SpringConfig): number {
  const t = Math.max(0, frame) / fps;
  const omega = Math.sqrt(stiffness / mass);
  const zeta = damping / (2 * Math.sqrt(stiffness * mass));
  // Displacement from the rest point 1, starting at -1 with no velocity.
  let offset: number;
  if (zeta < 1) {
    const omegaD = omega * Math.sqrt(1 - zeta * zeta);
    offset = -Math.exp(-zeta * omega * t) * (Math.cos(omegaD * t) + ((zeta * omega) / omegaD) * Math.sin(omegaD * t));
  } else if (zeta === 1) {
    offset = -(1 + omega * t) * Math.exp(-omega * t);
  } else {
    const root = Math.sqrt(zeta * zeta - 1);
    const slow = -omega * (zeta - root);
    const fast = -omega * (zeta + root);
    offset = (fast * Math.exp(slow * t) - slow * Math.exp(fast * t)) / (slow - fast);
  }
  return 1 + offset;
}
