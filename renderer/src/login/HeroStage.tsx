// The brand panel's animated stage: the centre tile with the brand mark and its ring, and one chip
// per agent logo entering and then circling it. Every frame changes only transforms and opacity.
import { useRef, type ReactNode } from 'react';
import { BrandMark } from './BrandMark';
import { centreTile, chipLayer, chipPlacement, pulseRing, RING_LAYER, stageDrift, TILE_LAYER } from './heroStage';
import { useBoxScale } from './useBoxScale';
import { useHeroFrame } from './useHeroFrame';

export interface HeroChip {
  id: string;
  name: string;
  logo: ReactNode;
}

const px = (value: number) => `${value.toFixed(3)}px`;
const deg = (value: number) => `${value.toFixed(3)}deg`;
// Parts turn and scale about their own centre: their transforms start from the stage's centre (their
// origin is their top left corner, placed there) and end by moving the box's centre onto that point.
const centred = 'translate(-50%, -50%)';

export function HeroStage({ chips }: { chips: readonly HeroChip[] }) {
  const box = useRef<HTMLDivElement>(null);
  const scale = useBoxScale(box);
  const frame = useHeroFrame();
  const tile = centreTile(frame);
  const ring = pulseRing(frame);

  // Every part stands at the stage's centre and carries the stage's scale and drift in its own
  // transform. Nothing on the stage shares a 3D space: each part is drawn flat with the stage's
  // perspective, and which chip passes behind the tile is the stacking order (z-index), never depth,
  // so no part can be cut by another plane.
  const world = `scale(${scale.toFixed(4)}) translate3d(0, ${px(stageDrift(frame))}, 0)`;

  return (
    <div className="hero-stage" ref={box} data-frame={frame} aria-hidden="true">
      {chips.map((chip, index) => {
        const pose = chipPlacement(frame, index, chips.length);
        return (
          <div
            key={chip.id}
            className="hero-chip"
            data-agent={chip.id}
            data-behind={pose.behind || undefined}
            style={{
              opacity: pose.opacity,
              zIndex: chipLayer(pose),
              transform: `${world} translate3d(${px(pose.x)}, ${px(pose.y)}, 0) rotateY(${deg(pose.rotateY)}) scale(${pose.scale.toFixed(4)}) ${centred}`,
            }}
          >
            <span className="hero-chip-logo">{chip.logo}</span>
            <span className="hero-chip-name">{chip.name}</span>
          </div>
        );
      })}
      <div
        className="hero-ring"
        style={{ zIndex: RING_LAYER, opacity: ring.opacity, transform: `${world} scale(${ring.scale.toFixed(4)}) ${centred}` }}
      />
      <div
        className="hero-tile"
        style={{
          zIndex: TILE_LAYER,
          opacity: tile.opacity,
          transform:
            `${world} translate3d(0, ${px(tile.y)}, 0) rotateX(${deg(tile.rotateX)}) ` +
            `rotateY(${deg(tile.rotateY)}) rotate(${deg(tile.rotate)}) scale(${tile.scale.toFixed(4)}) ${centred}`,
        }}
      >
        <BrandMark size={58} />
      </div>
    </div>
  );
}
