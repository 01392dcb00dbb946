import { useEffect, useRef } from 'react';

// Runs `run` once for each distinct key (null: nothing to run). Its `isCurrent` answers false once the
// key has changed or the view was torn down, so a late result can be dropped. React's strict mode
// tears an effect down and starts it again at once: the same key then keeps its one run alive rather
// than starting a second (no event is sent twice).
export function useOnceEffect(key: string | null, run: (isCurrent: () => boolean) => void): void {
  const started = useRef<{ key: string; live: boolean } | null>(null);
  const latestRun = useRef(run);
  useEffect(() => {
    latestRun.current = run;
  });
  useEffect(() => {
    const previous = started.current;
    if (previous && previous.key === key) {
      previous.live = true;
    } else {
      if (previous) previous.live = false;
      started.current = null;
      if (key !== null) {
        const token = { key, live: true };
        started.current = token;
        latestRun.current(() => token.live && started.current === token);
      }
    }
    return () => {
      if (started.current) started.current.live = false;
    };
  }, [key]);
}
