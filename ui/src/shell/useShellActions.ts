// The shell's actions, registered once: the rail's buttons run them, and a
// palette or shortcut can reach them by id.
import {
  canCreateBrivet,
  canToggleChiefPanel,
  CHIEF_PANEL_ACTION,
  CREATE_BRIVET_ACTION,
  useRegisterActions,
  type ActionSpec,
} from './actions';
import { errorMessage } from '../kit/errorMessage';
import { VIEWS, windowNavigator } from '../kit/navigation';
import { createBrivetWithChief } from './operations/brivetCreation';
import { DEFAULT_BRIVET_CREATION_PORTS } from './operations/defaultOperationPorts';
import { SIDEBAR_MODE_ENTRIES } from './rail/railEntries';
import type { ShellOperations } from './ShellContext';
import { VIEW_TABLE, viewActionId } from './views/viewTable';

export function useShellActions(shell: ShellOperations): void {
  const navigator = windowNavigator();
  const sidebarModes: ActionSpec[] = SIDEBAR_MODE_ENTRIES.map((entry) => ({
    id: entry.actionId,
    title: entry.title,
    perform: () => {
      // Direct messages start from everyone: the search of another mode would hide people.
      if (entry.mode === 'dms') shell.setSidebarSearch('');
      navigator.navigate({ view: 'chat', sidebar: entry.mode });
    },
  }));
  const views: ActionSpec[] = VIEWS.map((view) => ({
    id: viewActionId(view),
    title: VIEW_TABLE[view].title,
    // The Brivets view opens on its directory.
    perform: () => (view === 'brivets' ? navigator.openBrivets() : navigator.showView(view)),
  }));
  useRegisterActions([
    ...sidebarModes,
    ...views,
    {
      id: CREATE_BRIVET_ACTION.id,
      title: CREATE_BRIVET_ACTION.title,
      enabled: canCreateBrivet,
      perform: async () => {
        try {
          await createBrivetWithChief(DEFAULT_BRIVET_CREATION_PORTS, (thread) => {
            shell.setSidebarSearch('');
            shell.showConversation(thread, 'dms');
          });
        } catch (failure) {
          shell.showError(errorMessage(failure));
        }
      },
    },
    {
      id: CHIEF_PANEL_ACTION.id,
      title: CHIEF_PANEL_ACTION.title,
      enabled: canToggleChiefPanel,
      perform: () => shell.toggleChiefPanel(),
    },
  ]);
}
