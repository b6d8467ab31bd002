// Where a link's preview card goes: below the link when it fits, else above,
// always inside the window.

export interface Box {
  left: number;
  top: number;
  bottom: number;
}

export function previewPlacement(
  link: Box,
  preview: { width: number; height: number },
  viewport: { width: number; height: number },
): { left: number; top: number } {
  const below = link.bottom + 4;
  const fitsBelow = below + preview.height + 12 <= viewport.height;
  const top = Math.max(8, fitsBelow ? below : link.top - 4 - preview.height);
  const left = Math.max(8, Math.min(link.left, viewport.width - preview.width - 8));
  return { left, top };
}
