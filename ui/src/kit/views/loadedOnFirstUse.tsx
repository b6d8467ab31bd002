import { useEffect, useState, type ComponentType, type ReactNode } from 'react';
import { codeLoader } from './codeLoader';

/**
 * A component whose code loads the first time it is drawn, showing `placeholder`
 * meanwhile as ordinary content rather than as a Suspense fallback: React
 * reveals a boundary's content no sooner than 300 ms after its fallback showed,
 * which held the first conversation back that long at start although its code
 * had arrived. A failed load is thrown to the nearest error boundary, as `lazy`
 * throws it, and the next mount tries again.
 */
export function loadedOnFirstUse<P extends object>(
  load: () => Promise<ComponentType<P>>,
  placeholder: ReactNode,
): ComponentType<P> {
  const code = codeLoader(load);
  function LoadedOnFirstUse(props: P) {
    const [Component, setComponent] = useState(() => code.current());
    const [failure, setFailure] = useState<{ error: unknown }>();
    if (failure) throw failure.error;
    // Started while drawing, as `lazy` starts it, so the fetch is not held
    // until the effects run; starting again joins the load under way.
    if (!Component) void code.start().catch(() => undefined);
    useEffect(() => {
      if (Component) return;
      let mounted = true;
      code.start().then(
        (loaded) => mounted && setComponent(() => loaded),
        (error: unknown) => mounted && setFailure({ error }),
      );
      return () => {
        mounted = false;
      };
    }, [Component]);
    return Component ? <Component {...props} /> : placeholder;
  }
  return LoadedOnFirstUse;
}
