// Where everything on the login hero stands at a given frame (60 frames a second). Pure: the
// components only turn these numbers into transforms and opacity.
import { easeInOutCubic, easeOutCubic, interpolate } from './interpolate';
import { spring } from './spring';

export const HERO_FPS = 60;
/** The settled picture, shown as it is when the system asks for reduced motion. */
export const SETTLED_FRAME = 600;

const TILE_SPRING = { damping: 13, stiffness: 190, mass: 0.9 };
const TILE_START = 162;
const RING_START = 166;
const RING_FRAMES = 56;
const DRIFT_SPRING = { damping: 30, stiffness: 18, mass: 1.4 };
const DRIFT_START = 188;
const DRIFT_PIXELS = 48;

const CHIP_FIRST_ENTRY = 12;
const CHIP_ENTRY_STAGGER = 12;
const CHIP_ENTRY_FRAMES = 22;
const CHIP_RISE = 22;
const ORBIT_MOVE = [168, 252] as const;
const GRID_PLACES: readonly (readonly [number, number])[] = [
  [-104, -160],
  [104, -160],
  [-150, -54],
  [150, -54],
  [-104, 52],
  [104, 52],
  [0, 150],
];
const INNER_COUNT = 4;
const INNER_ORBIT = { rx: 188, ry: 90, period: 34, direction: 1, baseScale: 0.95 };
const OUTER_ORBIT = { rx: 278, ry: 158, period: 56, direction: -1, baseScale: 0.86 };

/** Scale of the stage drawn in a box of this size. */
export function stageScale(width: number, height: number): number {
  return Math.min(1.6, Math.max(0.85, Math.min(width / 560, height / 600)));
}

/** How far the whole stage has drifted down, in pixels. */
export function stageDrift(frame: number): number {
  return spring(frame - DRIFT_START, HERO_FPS, DRIFT_SPRING) * DRIFT_PIXELS;
}

export type TilePose = { opacity: number; scale: number; rotate: number; y: number; rotateX: number; rotateY: number };

export function centreTile(frame: number): TilePose {
  const s = spring(frame - TILE_START, HERO_FPS, TILE_SPRING);
  const breathing = 1 + Math.sin(frame / 60) * 0.008;
  return {
    opacity: Math.min(1, 1.4 * s),
    scale: (0.35 + 0.65 * s) * breathing,
    rotate: (1 - s) * -8,
    y: Math.sin(frame / 70) * 3,
    rotateX: Math.sin(frame / 95) * 2,
    rotateY: Math.cos(frame / 78) * 2.5,
  };
}

export function pulseRing(frame: number): { scale: number; opacity: number } {
  if (frame < RING_START) return { scale: 0.55, opacity: 0 };
  const range = [RING_START, RING_START + RING_FRAMES];
  return { scale: interpolate(frame, range, [0.55, 2.25]), opacity: interpolate(frame, range, [0.55, 0]) };
}

export type ChipPose = { x: number; y: number; scale: number; opacity: number; rotateY: number; behind: boolean };

/** Pose of chip `index` of `count`, relative to the stage centre (y pointing down). */
export function chipPlacement(frame: number, index: number, count: number): ChipPose {
  const [gridX, gridY] = GRID_PLACES[index % GRID_PLACES.length] as readonly [number, number];
  const entryStart = CHIP_FIRST_ENTRY + CHIP_ENTRY_STAGGER * index;
  const entry = interpolate(frame, [entryStart, entryStart + CHIP_ENTRY_FRAMES], [0, 1], { easing: easeOutCubic });
  const move = interpolate(frame, ORBIT_MOVE, [0, 1], { easing: easeInOutCubic });

  const inner = index < INNER_COUNT;
  const orbit = inner ? INNER_ORBIT : OUTER_ORBIT;
  const start = inner ? (index / INNER_COUNT) * 2 * Math.PI + 0.7 : ((index - INNER_COUNT) / Math.max(1, count - INNER_COUNT)) * 2 * Math.PI + 1.9;
  const angle = start + orbit.direction * (frame / (HERO_FPS * orbit.period)) * 2 * Math.PI;
  const sin = Math.sin(angle);
  const orbitOpacity = interpolate(sin, [-1, -0.2, 0.4], [0.55, 0.9, 1]);
  const bob = Math.sin(frame / 50 + 1.7 * index) * 2;

  const mix = (from: number, to: number) => from + (to - from) * move;
  return {
    x: mix(gridX, Math.cos(angle) * orbit.rx),
    y: mix(gridY + (1 - entry) * CHIP_RISE, sin * orbit.ry) + bob * move,
    scale: mix(1, orbit.baseScale + 0.31 * sin),
    opacity: mix(entry, orbitOpacity),
    rotateY: mix(0, -Math.cos(angle) * 18),
    behind: move > 0.55 && sin < 0,
  };
}

/** Stacking levels on the stage: the ring and the tile lie between the chips behind and in front. */
export const RING_LAYER = 240;
export const TILE_LAYER = 250;

/** A chip's stacking level: behind the tile or in front of it, and among the chips on the same side
 *  the nearer one (drawn larger) above the farther one. */
export function chipLayer(pose: ChipPose): number {
  return (pose.behind ? 100 : 300) + Math.round(pose.scale * 100);
}
