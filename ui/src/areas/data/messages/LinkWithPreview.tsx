import { useCallback, useEffect, useId, useLayoutEffect, useRef, useState, type ReactNode } from 'react';
import { createPortal } from 'react-dom';
import { previewPlacement } from './previewPlacement';

const OPEN_DELAY_MS = 200;
const CLOSE_DELAY_MS = 230;

export interface LinkWithPreviewProps {
  href: string;
  className: string;
  preview: ReactNode;
  action: string;
  onActivate: () => void;
  children: ReactNode;
}

/** A link that shows a card about its target on hover or focus. */
export function LinkWithPreview({ href, className, preview, action, onActivate, children }: LinkWithPreviewProps) {
  const [open, setOpen] = useState(false);
  const [position, setPosition] = useState<{ left: number; top: number }>();
  const linkRef = useRef<HTMLAnchorElement>(null);
  const cardRef = useRef<HTMLDivElement>(null);
  const timer = useRef<number | undefined>(undefined);
  const cardId = useId();

  const clearTimer = () => {
    window.clearTimeout(timer.current);
    timer.current = undefined;
  };
  const later = (delay: number, action: () => void) => {
    clearTimer();
    timer.current = window.setTimeout(action, delay);
  };
  const close = useCallback(() => {
    window.clearTimeout(timer.current);
    setOpen(false);
    setPosition(undefined);
  }, []);
  const closeSoon = () =>
    later(CLOSE_DELAY_MS, () => {
      if (!cardRef.current?.contains(document.activeElement)) close();
    });

  useEffect(() => clearTimer, []);
  useEffect(() => {
    if (!open) return;
    window.addEventListener('scroll', close, true);
    window.addEventListener('resize', close);
    return () => {
      window.removeEventListener('scroll', close, true);
      window.removeEventListener('resize', close);
    };
  }, [open, close]);
  useLayoutEffect(() => {
    if (!open || !linkRef.current || !cardRef.current) return;
    const link = linkRef.current.getBoundingClientRect();
    const card = cardRef.current.getBoundingClientRect();
    setPosition(previewPlacement(link, card, { width: window.innerWidth, height: window.innerHeight }));
  }, [open]);

  const activate = () => {
    close();
    onActivate();
  };

  return (
    <>
      <a
        ref={linkRef}
        href={href}
        className={className}
        aria-describedby={open ? cardId : undefined}
        onPointerEnter={(event) => {
          if (event.pointerType === 'mouse' || event.pointerType === 'pen') later(OPEN_DELAY_MS, () => setOpen(true));
        }}
        onPointerLeave={closeSoon}
        onFocus={() => {
          clearTimer();
          setOpen(true);
        }}
        onBlur={(event) => {
          if (!cardRef.current?.contains(event.relatedTarget)) close();
        }}
        onKeyDown={(event) => {
          if (event.key === 'Escape' && open) {
            event.stopPropagation();
            close();
          }
        }}
        onClick={(event) => {
          event.preventDefault();
          activate();
        }}
      >
        {children}
      </a>
      {open &&
        createPortal(
          <div
            ref={cardRef}
            id={cardId}
            role="group"
            aria-label="Link preview"
            style={{ left: position?.left ?? 0, top: position?.top ?? 0, visibility: position ? 'visible' : 'hidden' }}
            className="fixed z-50 max-w-sm rounded-large border border-divider bg-content1 p-3 text-sm text-foreground shadow-large"
            onPointerEnter={clearTimer}
            onPointerLeave={closeSoon}
            onBlur={(event) => {
              const next = event.relatedTarget as Node | null;
              if (!cardRef.current?.contains(next) && next !== linkRef.current) close();
            }}
            onKeyDown={(event) => {
              if (event.key === 'Escape') {
                close();
                linkRef.current?.focus();
              }
            }}
          >
            <div className="break-words">{preview}</div>
            <a
              href={href}
              className="mt-2 inline-block font-medium text-primary outline-none hover:underline focus-visible:ring-2 focus-visible:ring-focus"
              onClick={(event) => {
                event.preventDefault();
                activate();
              }}
            >
              {action} →
            </a>
          </div>,
          document.body,
        )}
    </>
  );
}
