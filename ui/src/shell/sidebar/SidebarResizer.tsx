import { useRef, type KeyboardEvent, type PointerEvent, type RefObject } from 'react';
import { MAX_SIDEBAR_WIDTH, MIN_SIDEBAR_WIDTH, limitSidebarWidth, widthForKey, widthFromPointer } from './sidebarWidth';

export interface SidebarResizerProps {
  /** The width the grid shows now. */
  width: number;
  onResize: (width: number) => void;
  onResizingChange: (resizing: boolean) => void;
  gridRef: RefObject<HTMLElement | null>;
}

/** The handle between the sidebar and the main surface: drag it, or use the arrow keys, Home and End. */
export function SidebarResizer({ width, onResize, onResizingChange, gridRef }: SidebarResizerProps) {
  const grabOffset = useRef<number | undefined>(undefined);

  const resizeTo = (requested: number) => onResize(limitSidebarWidth(requested, window.innerWidth));

  const onPointerDown = (event: PointerEvent<HTMLDivElement>) => {
    if (event.button !== 0 || !event.isPrimary) return;
    event.preventDefault();
    event.currentTarget.setPointerCapture(event.pointerId);
    grabOffset.current = event.clientX - event.currentTarget.getBoundingClientRect().left;
    onResizingChange(true);
  };

  const onPointerMove = (event: PointerEvent<HTMLDivElement>) => {
    if (grabOffset.current === undefined) return;
    const gridLeft = gridRef.current?.getBoundingClientRect().left ?? 0;
    resizeTo(widthFromPointer(event.clientX, gridLeft, grabOffset.current));
  };

  const endDrag = (event: PointerEvent<HTMLDivElement>) => {
    if (grabOffset.current === undefined) return;
    grabOffset.current = undefined;
    if (event.currentTarget.hasPointerCapture(event.pointerId))
      event.currentTarget.releasePointerCapture(event.pointerId);
    onResizingChange(false);
  };

  const onKeyDown = (event: KeyboardEvent<HTMLDivElement>) => {
    const requested = widthForKey(event.key, width);
    if (requested === undefined) return;
    event.preventDefault();
    resizeTo(requested);
  };

  return (
    <div
      id="sidebar-resizer"
      role="separator"
      tabIndex={0}
      aria-label="Resize sidebar"
      aria-orientation="vertical"
      aria-valuemin={MIN_SIDEBAR_WIDTH}
      aria-valuemax={MAX_SIDEBAR_WIDTH}
      aria-valuenow={Math.min(MAX_SIDEBAR_WIDTH, Math.round(width))}
      onPointerDown={onPointerDown}
      onPointerMove={onPointerMove}
      onPointerUp={endDrag}
      onPointerCancel={endDrag}
      onKeyDown={onKeyDown}
      className="group relative z-10 flex cursor-col-resize touch-none justify-center bg-sidebar outline-none"
    >
      <span
        aria-hidden
        className="h-full w-px bg-divider transition-colors group-hover:w-0.5 group-hover:bg-primary/60 group-focus-visible:w-0.5 group-focus-visible:bg-focus"
      />
    </div>
  );
}
