// Whether the latest focus came from a pointer rather than the keyboard, as
// HeroUI's fields decide when to draw their focus ring: a text field clicked
// shows none, one reached with Tab shows it.
let pointer = false;

if (typeof document !== 'undefined') {
  const fromPointer = () => {
    pointer = true;
  };
  document.addEventListener('pointerdown', fromPointer, true);
  document.addEventListener('mousedown', fromPointer, true);
  document.addEventListener(
    'keydown',
    (event) => {
      if (!event.metaKey && !event.ctrlKey && !event.altKey) pointer = false;
    },
    true,
  );
}

/** True when the pointer, not the keyboard, was used last. */
export function focusCameFromPointer(): boolean {
  return pointer;
}
