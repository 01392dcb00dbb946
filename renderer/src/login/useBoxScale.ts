// The stage's scale for the size of its box, measured when the box is resized (never per frame).
import { useEffect, useState, type RefObject } from 'react';
import { stageScale } from './heroStage';

export function useBoxScale(box: RefObject<HTMLElement | null>): number {
  const [scale, setScale] = useState(1);
  useEffect(() => {
    const element = box.current;
    if (!element || typeof ResizeObserver === 'undefined') return undefined;
    const measure = () => setScale(stageScale(element.clientWidth, element.clientHeight));
    const observer = new ResizeObserver(measure);
    observer.observe(element);
    measure();
    return () => observer.disconnect();
  }, [box]);
  return scale;
}
