// The floating Chief of Staff panel over every view, for the workspace's appointed chief.
import { ChiefPanel } from '../../../chiefPanel/ChiefPanel';
import { useWorkspace } from '../../../workspace/useWorkspace';

export function ChiefPanelLayer() {
  const chief = useWorkspace((state) => {
    const id = state.snapshot?.workspace.chiefOfStaffId;
    return id ? state.snapshot?.brivets.find((brivet) => brivet.id === id) : undefined;
  });
  return <ChiefPanel appointedChief={chief ? { id: chief.id, displayName: chief.displayName } : undefined} />;
}
