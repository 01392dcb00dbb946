import { useEffect } from 'react';
import type { Clock } from './clock';
import type { Toast as ToastRecord } from './frameState';

export const TOAST_MS = 2600;

// One toast at a time, centred near the bottom; it goes 2600 ms after it was last set.
export function Toast({ toast, clock, onExpire }: { toast: ToastRecord | null; clock: Clock; onExpire: (id: number) => void }) {
  const id = toast?.id;
  useEffect(() => {
    if (id === undefined) return;
    const handle = clock.setTimeout(() => onExpire(id), TOAST_MS);
    return () => clock.clearTimeout(handle);
  }, [id, clock, onExpire]);
  if (!toast) return null;
  return (
    <div className="toast" role="status" aria-live="polite">
      {toast.text}
    </div>
  );
}
