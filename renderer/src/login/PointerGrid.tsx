// A faint dot grid around the pointer while it is over the form's pane. The pointer position goes
// into two custom properties of the layer, so following it repaints the mask without a React render.
import { useRef, type PointerEvent, type ReactNode } from 'react';

export function PointerGrid({ className, children }: { className: string; children: ReactNode }) {
  const layer = useRef<HTMLDivElement>(null);
  const follow = (event: PointerEvent<HTMLDivElement>) => {
    const element = layer.current;
    if (!element) return;
    const box = event.currentTarget.getBoundingClientRect();
    element.style.setProperty('--pointer-x', `${event.clientX - box.left}px`);
    element.style.setProperty('--pointer-y', `${event.clientY - box.top}px`);
    element.dataset.active = 'true';
  };
  const leave = () => {
    if (layer.current) delete layer.current.dataset.active;
  };
  return (
    <div className={className} onPointerMove={follow} onPointerEnter={follow} onPointerLeave={leave}>
      <div className="pointer-grid" ref={layer} aria-hidden="true" />
      {children}
    </div>
  );
}
