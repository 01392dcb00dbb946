// Whether the view has been on the screen for a frame: parts that are costly to draw and show nothing
// at first (the hero starts from an empty stage) join in the next frame, so the view's first paint
// carries only the form and the panel.
import { useEffect, useState } from 'react';

export function useAfterFirstFrame(win: Pick<Window, 'requestAnimationFrame' | 'cancelAnimationFrame'> = window): boolean {
  const [shown, setShown] = useState(false);
  useEffect(() => {
    // The first callback runs before the view's first frame is drawn, the second once it has been.
    let handle = win.requestAnimationFrame(() => {
      handle = win.requestAnimationFrame(() => setShown(true));
    });
    return () => win.cancelAnimationFrame(handle);
  }, [win]);
  return shown;
}
