// The hero's current frame: counted by the frame clock, or held at the settled picture when the
// system asks for reduced motion.
import { useReducedMotion } from 'motion/react';
import { useEffect, useState } from 'react';
import { browserClockEnvironment, startFrameClock } from './frameClock';
import { SETTLED_FRAME } from './heroStage';

export function useHeroFrame(): number {
  const reduced = useReducedMotion() === true;
  const [frame, setFrame] = useState(0);
  useEffect(() => {
    if (reduced) return undefined;
    return startFrameClock(browserClockEnvironment(), setFrame);
  }, [reduced]);
  return reduced ? SETTLED_FRAME : frame;
}
