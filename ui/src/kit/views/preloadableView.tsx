import { lazy, useState, type ComponentType } from 'react';
import { codeLoader } from './codeLoader';

export interface PreloadableView {
  View: ComponentType;
  /** Loads the view's code ahead of its first use; a failure is left for that use to meet. */
  preload: () => Promise<void>;
}

/**
 * A view whose code loads the first time it is shown, as with `lazy`, or ahead
 * of that through `preload`. Once loaded it is drawn without suspending: React
 * reveals a boundary's content no sooner than 300 ms after its fallback showed,
 * so a view behind `lazy` waited that long on its first visit even when its
 * code had long been loaded.
 */
export function preloadableView(load: () => Promise<ComponentType>): PreloadableView {
  const code = codeLoader(load);
  const Lazy = lazy(async () => ({ default: await code.start() }));
  function View() {
    // Chosen once per mount, so a view shown while its code loads is not mounted twice.
    const [Shown] = useState<ComponentType>(() => code.current() ?? Lazy);
    return <Shown />;
  }
  return {
    View,
    preload: () =>
      code.start().then(
        () => undefined,
        () => undefined,
      ),
  };
}
