import { ConversationSidebar } from '../../sidebar/ConversationSidebar';
import { useShellState } from '../../ShellContext';
import { ChiefOfStaffPanel } from './ChiefOfStaffPanel';

/** Beside the org chart: the Chief of Staff's conversation while it is open, else the conversations. */
export function OrganizationSidebar() {
  const { chiefPanelOpen } = useShellState();
  return chiefPanelOpen ? <ChiefOfStaffPanel /> : <ConversationSidebar />;
}
