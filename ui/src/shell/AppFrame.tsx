import { HeroUIProvider } from '@heroui/react';
import { useCallback, useEffect } from 'react';
import logo from '../../assets/brivet-round-sq-grad.svg';
import { GitRequiredNotice } from '../versions';
import { useWorkspace } from '../workspace/useWorkspace';

/** The window's frame: the title bar, the side rail and the main surface. */
export function AppFrame() {
  const loadError = useWorkspace((state) => state.error);

  // Loading the workspace creates it on a first start and brings its Brivets
  // in line with the version store. The workspace module itself loads after
  // the first paint.
  const refresh = useCallback(async () => {
    const { refreshWorkspace } = await import('../workspace');
    await refreshWorkspace();
  }, []);

  useEffect(() => {
    void refresh();
  }, [refresh]);

  return (
    <HeroUIProvider>
      <div className="dark flex h-full flex-col bg-[#151517] text-neutral-100" data-testid="app-frame">
        <header className="flex h-10 items-center gap-2 border-b border-white/10 px-3 text-sm font-medium">
          <span>Brivet</span>
        </header>
        <div className="flex min-h-0 flex-1">
          <nav className="flex w-14 flex-col items-center border-r border-white/10 py-3" aria-label="Views">
            <img src={logo} alt="Brivet" className="h-8 w-8" />
          </nav>
          <main className="min-w-0 flex-1" id="main-surface">
            {loadError && (
              <p role="alert" className="m-3 rounded-lg border border-red-400/40 bg-red-400/10 p-3 text-sm">
                {loadError}
              </p>
            )}
            <GitRequiredNotice onReady={refresh} />
          </main>
        </div>
      </div>
    </HeroUIProvider>
  );
}
