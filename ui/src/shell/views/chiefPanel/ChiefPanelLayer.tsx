// The floating Chief of Staff panel over every view, for the workspace's appointed chief.
import { lazy, Suspense } from 'react';
import { useWorkspace } from '../../../areas/data/workspace/useWorkspace';

// The panel's code (its transcript's Markdown among it) loads after the window's first paint.
const ChiefPanel = lazy(async () => ({ default: (await import('../../../screens/chiefPanel/ChiefPanel')).ChiefPanel }));

export function ChiefPanelLayer() {
  const chief = useWorkspace((state) => {
    const id = state.snapshot?.workspace.chiefOfStaffId;
    return id ? state.snapshot?.brivets.find((brivet) => brivet.id === id) : undefined;
  });
  return (
    <Suspense>
      <ChiefPanel appointedChief={chief ? { id: chief.id, displayName: chief.displayName } : undefined} />
    </Suspense>
  );
}
