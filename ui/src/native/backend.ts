import { isDesktop } from './index';

/** An area's two implementations of one interface: the native side's, and the browser preview's stand-in. */
export interface HostImplementations<T> {
  desktop: T;
  preview: T;
}

/**
 * The one place that decides between the desktop window and the browser
 * preview. An area declares its two implementations once and calls the
 * returned function where it needs one; its logic never asks which window it
 * runs in. The window host is installed before any page script runs and never
 * changes, so in the app the answer is fixed; tests install and remove a
 * stand-in host between cases, which is why the choice is looked up per call.
 */
export function hostBackend<T>(implementations: HostImplementations<T>): () => T {
  return () => (isDesktop() ? implementations.desktop : implementations.preview);
}
