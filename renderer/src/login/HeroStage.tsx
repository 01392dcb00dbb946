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
// The depth of the view in the stage's own units (the stage is drawn scaled by `scale`), so that the
// picture on the screen keeps the same perspective at every scale.
const PERSPECTIVE = 900;

export function HeroStage({ chips }: { chips: readonly HeroChip[] }) {
  const box = useRef<HTMLDivElement>(null);
  const scale = useBoxScale(box);
  const frame = useHeroFrame();
  const tile = centreTile(frame);
  const ring = pulseRing(frame);

  // The world is flat: each part is drawn with its own turn in the world's perspective and then laid
  // into the world's plane, so parts never share a 3D space in which one could cut through another
  // or through the panel; which chip passes behind the tile is the stacking order (z-index).
  return (
    <div className="hero-stage" ref={box} data-frame={frame} aria-hidden="true">
      <div
        className="hero-world"
        style={{
          perspective: px(PERSPECTIVE / scale),
          transform: `scale(${scale.toFixed(4)}) translate3d(0, ${px(stageDrift(frame))}, 0)`,
        }}
      >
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
                transform: `translate3d(${px(pose.x)}, ${px(pose.y)}, 0) translate(-50%, -50%) rotateY(${deg(pose.rotateY)}) scale(${pose.scale.toFixed(4)})`,
              }}
            >
              <span className="hero-chip-logo">{chip.logo}</span>
              <span className="hero-chip-name">{chip.name}</span>
            </div>
          );
        })}
        <div
          className="hero-ring"
          style={{ zIndex: RING_LAYER, opacity: ring.opacity, transform: `translate(-50%, -50%) scale(${ring.scale.toFixed(4)})` }}
        />
        <div
          className="hero-tile"
          style={{
            zIndex: TILE_LAYER,
            opacity: tile.opacity,
            transform:
              `translate(-50%, -50%) translate3d(0, ${px(tile.y)}, 0) rotateX(${deg(tile.rotateX)}) ` +
              `rotateY(${deg(tile.rotateY)}) rotate(${deg(tile.rotate)}) scale(${tile.scale.toFixed(4)})`,
          }}
        >
          <BrandMark size={58} />
        </div>
      </div>
    </div>
  );
}
