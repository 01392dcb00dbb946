// The login screen's left half: wordmark, tagline and the hero stage over a drifting aurora.
import { pictures } from '../assets/pictures';
import { HeroStage, type HeroChip } from './HeroStage';
import { useAfterFirstFrame } from './useAfterFirstFrame';

export function BrandPanel({ chips }: { chips: readonly HeroChip[] }) {
  // The hero joins once the panel and the form are on the screen; its clock starts with it.
  const heroJoins = useAfterFirstFrame();
  return (
    <section className="brand-panel" aria-label="Velto">
      <div className="brand-aurora" style={{ backgroundImage: `url(${pictures.aurora})` }} />
      <div className="brand-dither" style={{ backgroundImage: `url(${pictures.dither})` }} />
      <div className="brand-copy">
        <h1 className="brand-wordmark">Velto</h1>
        <p className="brand-tagline">免订阅，一键尝鲜全球 Agents</p>
      </div>
      {heroJoins && <HeroStage chips={chips} />}
    </section>
  );
}
