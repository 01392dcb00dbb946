import { describe, expect, it } from 'vitest';
import { centreTile, chipLayer, chipPlacement, pulseRing, SETTLED_FRAME, stageDrift, stageScale, TILE_LAYER } from './heroStage';

const CHIPS = 7;

describe('chip placement', () => {
  it.each([
    // before its entry chip 0 waits 22 px under its grid place (-104, -160), invisible
    [0, 0, { x: -104, y: -138, scale: 1, opacity: 0, rotateY: 0, behind: false }],
    // half way through the entry (frame 12 + 11): ease-out cubic 0.5 -> 0.875
    [23, 0, { x: -104, y: -160 + 0.125 * 22, scale: 1, opacity: 0.875, rotateY: 0, behind: false }],
    // chip 1 enters 12 frames later at (104, -160)
    [35, 1, { x: 104, y: -157.25, scale: 1, opacity: 0.875, rotateY: 0, behind: false }],
    // chip 6 is fully in at (0, 150) from frame 12 + 72 + 22 until the orbit move starts
    [106, 6, { x: 0, y: 150, scale: 1, opacity: 1, rotateY: 0, behind: false }],
    // frame 210: move fraction ease-in-out(0.5) = 0.5; angle = 0.7 + 210/2040·2π = 1.346798
    // sin 0.975017, cos 0.222129: orbit point (41.760, 87.752), scale 1.252255, opacity 1,
    // turn -3.998328, bob sin(4.2)·2 = -1.743156 (halved)
    [210, 0, { x: -31.11984, y: -36.99580, scale: 1.126128, opacity: 1, rotateY: -1.999164, behind: false }],
    // settled, outer orbit: angle = 2/3·2π + 1.9 − 600/3360·2π = 4.966793; sin -0.967814,
    // cos 0.251668; opacity 0.55 + (1 − 0.967814)/0.8·0.35; bob sin(12 + 10.2)·2
    [600, 6, { x: 69.96384, y: -153.32921, scale: 0.559978, opacity: 0.564082, rotateY: -4.530033, behind: true }],
    // settled, chip 5: angle 2.872398, sin 0.266935 (between -0.2 and 0.4), cos -0.963985
    [600, 5, { x: -267.98792, y: 44.01462, scale: 0.942446, opacity: 0.977659, rotateY: 17.351736, behind: false }],
  ])('frame %d, chip %d', (frame, index, pose) => {
    const got = chipPlacement(frame, index, CHIPS);
    expect(got.behind).toBe(pose.behind);
    for (const key of ['x', 'y', 'scale', 'opacity', 'rotateY'] as const) expect(got[key], key).toBeCloseTo(pose[key], 4);
  });

  it('passes behind the tile only once the move is past 0.55 and the chip is on the far half', () => {
    // frame 215: fraction = 1 − (2 − 2·47/84)³/2 ≈ 0.596 > 0.55; chip 2 is on the far half there
    const farAt = (frame: number) => chipPlacement(frame, 2, CHIPS);
    expect(Math.sin(2 / 4 * 2 * Math.PI + 0.7 + (215 / 2040) * 2 * Math.PI)).toBeLessThan(0);
    expect(farAt(205).behind).toBe(false);
    expect(farAt(215).behind).toBe(true);
  });
});

describe('centre tile, ring and stage', () => {
  it('springs the tile in from frame 162', () => {
    const before = centreTile(100);
    expect(before.opacity).toBe(0);
    expect(before.rotate).toBe(-8);
    expect(before.scale).toBeCloseTo(0.35 * (1 + Math.sin(100 / 60) * 0.008), 10);
    const settled = centreTile(SETTLED_FRAME);
    expect(settled.opacity).toBe(1);
    expect(settled.scale).toBeCloseTo(1 + Math.sin(10) * 0.008, 6);
    expect(settled.rotate).toBeCloseTo(0, 6);
    expect(settled.y).toBeCloseTo(Math.sin(600 / 70) * 3, 10);
    expect(settled.rotateX).toBeCloseTo(Math.sin(600 / 95) * 2, 10);
    expect(settled.rotateY).toBeCloseTo(Math.cos(600 / 78) * 2.5, 10);
    // 1.4 × spring reaches full opacity while the spring is still below 1
    expect(centreTile(172).opacity).toBe(1);
  });

  it.each([
    [165, 0.55, 0],
    [166, 0.55, 0.55],
    [194, 1.4, 0.275],
    [222, 2.25, 0],
    [400, 2.25, 0],
  ])('ring at frame %d: scale %d, opacity %d', (frame, scale, opacity) => {
    expect(pulseRing(frame).scale).toBeCloseTo(scale, 10);
    expect(pulseRing(frame).opacity).toBeCloseTo(opacity, 10);
  });

  it('drifts the stage down towards 48 px from frame 188', () => {
    expect(stageDrift(188)).toBe(0);
    expect(stageDrift(250)).toBeGreaterThan(0);
    expect(stageDrift(SETTLED_FRAME)).toBeGreaterThan(46);
    expect(stageDrift(SETTLED_FRAME)).toBeLessThan(48);
  });

  it.each([
    [560, 600, 1],
    [1120, 600, 1],
    [700, 690, 1.15],
    [400, 600, 0.85],
    [2000, 1200, 1.6],
  ])('stage in a %d x %d box scales by %d', (w, h, s) => expect(stageScale(w, h)).toBeCloseTo(s, 10));
});

describe('stacking on the stage', () => {
  // Which chip passes behind the tile is stacking order, not depth: behind chips below the tile, the
  // others above it, and of two chips on one side the nearer (larger) one above the farther one.
  it('stacks every chip of the settled picture on its side of the tile, the nearer above the farther', () => {
    const poses = Array.from({ length: CHIPS }, (_, i) => chipPlacement(SETTLED_FRAME, i, CHIPS));
    for (const pose of poses) {
      if (pose.behind) expect(chipLayer(pose)).toBeLessThan(TILE_LAYER);
      else expect(chipLayer(pose)).toBeGreaterThan(TILE_LAYER);
    }
    expect(poses.some((pose) => pose.behind)).toBe(true);
    for (const a of poses)
      for (const b of poses)
        if (a.behind === b.behind && a.scale > b.scale + 0.01) expect(chipLayer(a)).toBeGreaterThan(chipLayer(b));
  });

  it('keeps the stacking levels of chips of any scale clear of the tile', () => {
    const pose = (behind: boolean, scale: number) => ({ x: 0, y: 0, opacity: 1, rotateY: 0, scale, behind });
    expect(chipLayer(pose(true, 1.26))).toBeLessThan(TILE_LAYER - 1);
    expect(chipLayer(pose(false, 0.5))).toBeGreaterThan(TILE_LAYER);
  });
});
