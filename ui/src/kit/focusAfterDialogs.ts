// A dialog that closes gives the focus back to what held it before it
// opened. When the dialog's own action replaced that (it opened another view,
// or took away the control that asked), the focus would fall to the page and
// the next key go nowhere: this puts it where that key belongs instead.

/** About two seconds of frames: a dialog's closing animation, and the view it opened being drawn. */
const FRAMES = 120;

// Whether the person's last input was a key: focus moved for them then shows
// its ring, as a key's own move would; after a click it does not.
let keyboardLast = false;
if (typeof document !== 'undefined') {
  document.addEventListener('keydown', () => (keyboardLast = true), true);
  document.addEventListener('pointerdown', () => (keyboardLast = false), true);
}

/** Focuses an element for the person, with its focus ring when they were using the keyboard. */
export function focusForPerson(element: HTMLElement): void {
  // `focusVisible` is newer than the DOM types this project compiles against.
  element.focus({ focusVisible: keyboardLast } as FocusOptions);
}

/**
 * Focuses what `find` returns once no dialog is open and it is on the page.
 * Gives up when that does not happen within about two seconds.
 */
export function focusAfterDialogs(find: () => HTMLElement | null | undefined, frames = FRAMES): void {
  const target = document.querySelector('[role="dialog"]') ? undefined : find();
  if (target) {
    focusForPerson(target);
    return;
  }
  if (frames > 0) requestAnimationFrame(() => focusAfterDialogs(find, frames - 1));
}
