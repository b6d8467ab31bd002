import { ConversationSidebar } from '../../sidebar/ConversationSidebar';
import { useShell } from '../../ShellContext';
import { ChiefOfStaffPanel } from './ChiefOfStaffPanel';

/** Beside the org chart: the Chief of Staff's conversation while it is open, else the conversations. */
export function OrganizationSidebar() {
  const { chiefPanelOpen } = useShell();
  return chiefPanelOpen ? <ChiefOfStaffPanel /> : <ConversationSidebar />;
}
