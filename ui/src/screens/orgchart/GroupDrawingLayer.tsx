import { useEffect, useRef, useState, type PointerEvent } from 'react';
import type { Rect } from '../../areas/data/workspace/orgchart/layout';

const MIN_DRAG = 6;

export interface GroupDrawingLayerProps {
  kindLabel: 'pod' | 'sub-organization';
  /** The rectangle in screen pixels. */
  onDrawn: (rect: Rect) => void;
  onCancel: () => void;
}

function between(start: { x: number; y: number }, end: { x: number; y: number }): Rect {
  return {
    x: Math.min(start.x, end.x),
    y: Math.min(start.y, end.y),
    width: Math.abs(end.x - start.x),
    height: Math.abs(end.y - start.y),
  };
}

/** Draws a rectangle over the chart with a primary-button drag; Enter places one in the middle, Escape cancels. */
export function GroupDrawingLayer({ kindLabel, onDrawn, onCancel }: GroupDrawingLayerProps) {
  const layer = useRef<HTMLDivElement>(null);
  const [start, setStart] = useState<{ x: number; y: number }>();
  const [current, setCurrent] = useState<Rect>();

  useEffect(() => {
    layer.current?.focus();
  }, []);

  const point = (event: PointerEvent) => ({ x: event.clientX, y: event.clientY });
  const bounds = () => layer.current!.getBoundingClientRect();

  return (
    <div
      ref={layer}
      id="org-chart-drawing-layer"
      tabIndex={0}
      role="application"
      aria-label={`Drag to draw a ${kindLabel}. Enter places a rectangle. Esc cancels.`}
      className="absolute inset-0 z-10 cursor-crosshair outline-none focus-visible:ring-2 focus-visible:ring-focus focus-visible:ring-inset"
      onPointerDown={(event) => {
        if (event.button !== 0) return;
        event.currentTarget.setPointerCapture(event.pointerId);
        setStart(point(event));
      }}
      onPointerMove={(event) => {
        if (!start) return;
        // Shown relative to the layer; reported in screen pixels.
        const rect = between(start, point(event));
        const origin = bounds();
        setCurrent({ ...rect, x: rect.x - origin.left, y: rect.y - origin.top });
      }}
      onPointerUp={(event) => {
        if (!start) return;
        const rect = between(start, point(event));
        setStart(undefined);
        setCurrent(undefined);
        if (rect.width >= MIN_DRAG && rect.height >= MIN_DRAG) onDrawn(rect);
      }}
      onKeyDown={(event) => {
        if (event.key === 'Escape') {
          event.preventDefault();
          onCancel();
        } else if (event.key === 'Enter') {
          event.preventDefault();
          const view = bounds();
          const halfWidth = Math.min(view.width / 3, 130);
          const halfHeight = Math.min(view.height / 3, 85);
          const centre = { x: view.left + view.width / 2, y: view.top + view.height / 2 };
          onDrawn({ x: centre.x - halfWidth, y: centre.y - halfHeight, width: halfWidth * 2, height: halfHeight * 2 });
        }
      }}
    >
      <p className="pointer-events-none absolute top-3 left-1/2 -translate-x-1/2 rounded-lg bg-content1 px-3 py-1.5 text-xs text-default-600 shadow-md">
        Drag to draw a {kindLabel}. Enter places a rectangle. Esc cancels.
      </p>
      {current && (
        <div
          className="pointer-events-none absolute rounded-xl border-2 border-dashed border-primary bg-primary/10"
          style={{
            left: current.x,
            top: current.y,
            width: current.width,
            height: current.height,
          }}
        />
      )}
    </div>
  );
}
