import { lazy, Suspense, useEffect, useMemo, useRef, useState } from 'react';
import { useWorkspace } from '../areas/data/workspace/useWorkspace';
import { useShellProjects } from '../areas/behaviour/projects/useShellProjects';
import { runItemAction } from '../kit/actions/offered';
import { OPEN_DIRECT_MESSAGE_ACTION, shellActivity, useActionShortcuts } from './actions';
import { MainSurface } from './MainSurface';
import { useNavigation, useViewHistory, windowNavigator } from '../kit/navigation';
import { WorkspaceRail } from './rail/WorkspaceRail';
import { useRuntimeErrorCapture } from './runtimeErrors/useRuntimeErrorCapture';
import { ShellOperationsContext, ShellStateContext } from './ShellContext';
import { ConversationSidebar } from './sidebar/ConversationSidebar';
import { SidebarResizer } from './sidebar/SidebarResizer';
import { shellGridColumns, shownSidebarWidth, storedSidebarWidth, DEFAULT_SIDEBAR_WIDTH } from './sidebar/sidebarWidth';
import { useWindowWidth } from './sidebar/useWindowWidth';
import { focusOpenedDestination } from './titlebar/focusOpened';
import type { SearchDestination } from './titlebar/searchDestinations';
import { WindowTitleBar } from './titlebar/WindowTitleBar';
import { usePersistedState } from '../kit/usePersistedState';
import { useShellActions } from './useShellActions';
import { useUnreadCounting } from './views/chat/useUnreadCounting';
import { SHELL_READY_MARK, useStartMark } from '../kit/useStartMark';
import { useViewWarmup } from './useViewWarmup';
import { useShellController } from './useShellController';
import { defaultTaskDutyPorts, useTaskDuties } from './tasks/useTaskDuties';
import type { TaskDutyPorts } from './tasks/taskDuties';
import { ChiefPanelLayer } from './views/chiefPanel/ChiefPanelLayer';
import { VIEW_TABLE } from './views/viewTable';
import { WorkspaceSidebar } from './WorkspaceSidebar';

// The dialog's code loads after the window is up, not before.
const CreateChannelDialog = lazy(async () => ({
  default: (await import('./dialogs/CreateChannelDialog')).CreateChannelDialog,
}));

/**
 * The shell's duties that follow the whole workspace: the capture of runtime
 * errors and the saved tasks' restore. They sit in a component of their own,
 * which draws nothing, so that a new message's preview, which changes the
 * workspace, does not draw the whole window again.
 */
function ShellWorkspaceDuties({ ports, onBanner }: { ports: TaskDutyPorts; onBanner: (banner?: string) => void }) {
  const snapshot = useWorkspace((state) => state.snapshot);
  useRuntimeErrorCapture(snapshot);
  const banner = useTaskDuties(snapshot, ports);
  useEffect(() => onBanner(banner), [banner, onBanner]);
  return null;
}

/** The whole window: title bar, rail, sidebar, resizer and the main surface of the current view. */
export function BrivetShell() {
  const { state, operations: shell } = useShellController();
  useShellActions(shell);
  useActionShortcuts(shell.showError);
  useUnreadCounting();
  const loaded = useWorkspace((state) => state.snapshot !== undefined);
  const history = useViewHistory(loaded);
  useStartMark(SHELL_READY_MARK, loaded);
  useViewWarmup(loaded);
  const view = useNavigation((state) => state.view);
  const { setSidebarSearch, showConversation } = shell;
  const taskPorts = useMemo(
    () =>
      defaultTaskDutyPorts((conversation) => {
        setSidebarSearch('');
        showConversation(conversation, conversation.kind === 'channel' ? 'channels' : 'dms');
      }),
    [setSidebarSearch, showConversation],
  );
  const [taskBanner, setTaskBanner] = useState<string>();

  const [storedWidth, setStoredWidth] = usePersistedState<unknown>('brivet-ui-sidebar-width', DEFAULT_SIDEBAR_WIDTH);
  const width = storedSidebarWidth(storedWidth);
  const windowWidth = useWindowWidth();
  const [resizing, setResizing] = useState(false);
  const gridRef = useRef<HTMLDivElement>(null);

  const projects = useShellProjects().workspace.data.projects;
  const openDestination = ({ target }: SearchDestination) => {
    const navigator = windowNavigator();
    if (target.kind === 'conversation') {
      shell.setSidebarSearch('');
      shell.showConversation(target.conversation, target.conversation.kind === 'channel' ? 'channels' : 'dms');
    } else if (target.kind === 'person') {
      if (target.isBrivet) navigator.openBrivets({ id: target.participantId, page: 'profile' });
      else {
        const item = { participantId: target.participantId, fromPalette: true };
        runItemAction(OPEN_DIRECT_MESSAGE_ACTION, { activity: shellActivity.getState(), operations: shell, item });
      }
    } else {
      navigator.navigate({ view: 'projects', projectId: target.projectId });
    }
    focusOpenedDestination(target);
  };

  const entry = VIEW_TABLE[view];
  return (
    <ShellOperationsContext.Provider value={shell}>
      <ShellStateContext.Provider value={state}>
        <div
          id="brivet-shell"
          ref={gridRef}
          className={`grid h-full bg-surface text-foreground ${resizing ? 'brivet-shell--resizing' : ''}`}
          style={{ gridTemplateColumns: shellGridColumns(width), gridTemplateRows: 'auto minmax(0, 1fr)' }}
        >
          <WindowTitleBar
            canGoBack={history.canGoBack}
            canGoForward={history.canGoForward}
            onStep={history.step}
            projects={projects}
            onOpen={openDestination}
          />
          <WorkspaceRail />
          <WorkspaceSidebar Content={entry.Sidebar ?? ConversationSidebar} />
          <SidebarResizer
            width={shownSidebarWidth(width, windowWidth)}
            onResize={setStoredWidth}
            onResizingChange={setResizing}
            gridRef={gridRef}
          />
          <MainSurface View={entry.Main} taskBanner={taskBanner} />
        </div>
        <Suspense>
          <CreateChannelDialog
            isOpen={state.channelDialogOpen}
            onOpenChange={shell.setChannelDialogOpen}
            onCreated={(channel) => {
              shell.setSidebarSearch('');
              shell.showConversation(channel, 'channels');
            }}
          />
        </Suspense>
        <ChiefPanelLayer />
        <ShellWorkspaceDuties ports={taskPorts} onBanner={setTaskBanner} />
      </ShellStateContext.Provider>
    </ShellOperationsContext.Provider>
  );
}
