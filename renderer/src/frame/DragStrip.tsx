import type { MouseEvent } from 'react';

// A strip across the top that moves the window; hidden on Windows, whose window has its own title bar.
export function DragStrip({ startDragging }: { startDragging: () => Promise<unknown> }) {
  const onMouseDown = (event: MouseEvent) => {
    if (event.button !== 0) return;
    startDragging().catch(() => undefined);
  };
  return <div className="drag-strip" data-drag-region="" onMouseDown={onMouseDown} />;
}
