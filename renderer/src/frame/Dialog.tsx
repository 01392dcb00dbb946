import type { ReactNode } from 'react';
import { createPortal } from 'react-dom';
import { Icon } from './icons';

export interface DialogProps {
  // The dialog's title, also its accessible label.
  title: string;
  // Called by the close button and, unless `overlay` says otherwise, by a click on the overlay.
  onClose?: (() => void) | undefined;
  // What a click on the overlay does: close (the default), nothing, or its own action.
  overlay?: 'close' | 'none' | (() => void);
  // Whether the round close button stands at the top right (default: yes).
  closeButton?: boolean;
  // Disables the close button (for example while the dialog's work runs).
  closeDisabled?: boolean;
  className?: string;
  children: ReactNode;
}

// A modal card over a dimmed, blurred overlay. A click inside the card never reaches the overlay.
export function Dialog({
  title,
  onClose,
  overlay = 'close',
  closeButton = true,
  closeDisabled = false,
  className,
  children,
}: DialogProps) {
  const onOverlay = () => {
    if (overlay === 'close') onClose?.();
    else if (typeof overlay === 'function') overlay();
  };
  const body = (
    <div className="dialog-overlay" onClick={onOverlay}>
      <div
        className={className ? `dialog-card ${className}` : 'dialog-card'}
        role="dialog"
        aria-modal="true"
        aria-label={title}
        onClick={(event) => event.stopPropagation()}
      >
        {closeButton && (
          <button
            type="button"
            className="dialog-close"
            aria-label="关闭"
            disabled={closeDisabled}
            onClick={() => onClose?.()}
          >
            <Icon name="close" size={16} />
          </button>
        )}
        {children}
      </div>
    </div>
  );
  return typeof document === 'undefined' ? body : createPortal(body, document.body);
}
