// The window's endless animations (the working pulse, spinners) keep the page
// drawing every frame. While the window is hidden nobody sees them: the page's
// root carries `data-page-hidden` then, and the style sheet pauses them.

/** Keeps `data-page-hidden` on the root element in step with the page's visibility; returns the stop. */
export function followPageVisibility(document: Document): () => void {
  const apply = () => document.documentElement.toggleAttribute('data-page-hidden', document.hidden);
  apply();
  document.addEventListener('visibilitychange', apply);
  return () => document.removeEventListener('visibilitychange', apply);
}
