// The stage's scale for the size of its box, measured when the box is resized (never per frame).
import { useLayoutEffect, useState, type RefObject } from 'react';
import { stageScale } from './heroStage';

export function useBoxScale(box: RefObject<HTMLElement | null>): number {
  const [scale, setScale] = useState(1);
  // Measured before the stage is first drawn, so that its first picture already has its scale.
  useLayoutEffect(() => {
    const element = box.current;
    if (!element || typeof ResizeObserver === 'undefined') return undefined;
    const measure = () => setScale(stageScale(element.clientWidth, element.clientHeight));
    const observer = new ResizeObserver(measure);
    observer.observe(element);
    // WebKit was seen to leave a resize of the window right after the stage's start unreported to the
    // observer: the window's own resize event measures again.
    window.addEventListener('resize', measure);
    measure();
    return () => {
      observer.disconnect();
      window.removeEventListener('resize', measure);
    };
  }, [box]);
  return scale;
}
