// The floating Chief of Staff panel over every view, for the workspace's appointed chief.
import { useWorkspace } from '../../../areas/data/workspace/useWorkspace';
import { loadedOnFirstUse } from '../../../kit/views/loadedOnFirstUse';

// The panel's code (its transcript's Markdown among it) loads after the window's first paint;
// its launcher in the title bar shows as soon as the code has come.
const ChiefPanel = loadedOnFirstUse(
  async () => (await import('../../../screens/chiefPanel/ChiefPanel')).ChiefPanel,
  null,
);

export function ChiefPanelLayer() {
  const chief = useWorkspace((state) => {
    const id = state.snapshot?.workspace.chiefOfStaffId;
    return id ? state.snapshot?.brivets.find((brivet) => brivet.id === id) : undefined;
  });
  return <ChiefPanel appointedChief={chief ? { id: chief.id, displayName: chief.displayName } : undefined} />;
}
