import { Suspense, type ComponentType } from 'react';
import { ViewLoading } from './views/ViewLoading';
import { GitRequiredNotice } from '../areas/data/versions/GitRequiredNotice';
import { ShellBanner } from './banners/ShellBanner';
import { useNavigation } from '../kit/navigation';
import { useShellOperations, useShellState } from './ShellContext';

export interface MainSurfaceProps {
  View: ComponentType;
  /** Why saved tasks could not be restored or a notification click opened, for the shown workspace. */
  taskBanner?: string;
}

/** The main surface: the shell's error, the notice about versioning, then the current view. */
export function MainSurface({ View, taskBanner }: MainSurfaceProps) {
  const shell = useShellOperations();
  const state = useShellState();
  const inBrivets = useNavigation((state) => state.view === 'brivets');
  return (
    <main id="main-surface" className="flex min-h-0 min-w-0 flex-col bg-surface">
      {state.error && <ShellBanner id="shell-error" message={state.error} onDismiss={shell.clearError} />}
      {taskBanner && <ShellBanner id="task-startup-error" message={taskBanner} />}
      <GitRequiredNotice onReady={shell.refresh} showPreview={inBrivets} />
      <Suspense fallback={<ViewLoading />}>
        <View />
      </Suspense>
    </main>
  );
}
