// The shell's own state and operations, shared with every part of the window
// through the two shell contexts.
import { useCallback, useEffect, useMemo, useState } from 'react';
import { refreshWorkspace } from '../areas/data/workspace/liveWorkspace';
import { openDirectMessage, openOrganizationChartThread } from '../areas/data/workspace/directMessages';
import { workspaceStore } from '../areas/data/workspace/workspaceStore';
import type { Conversation } from '../areas/data/workspace/types';
import { errorMessage } from '../kit/errorMessage';
import { windowNavigator, type SidebarMode } from '../kit/navigation';
import { shellActivity, type ShellActionContext } from './actions';
import { deleteChannelWithHistory } from './operations/channelDeletion';
import { DEFAULT_CHANNEL_DELETION_PORTS } from './operations/defaultOperationPorts';
import type { ShellOperations, ShellState } from './ShellContext';
import { watchStore } from '../kit/store';
import { useColourMode } from './theme/useColourMode';
import { usePersistedState } from '../kit/usePersistedState';
import { useStore } from '../kit/useStore';

/** Changes the shell's activity; a change that alters nothing leaves it, and every action's state, as it is. */
function setActivity(change: Partial<ShellActionContext>): void {
  shellActivity.setState((activity) =>
    (Object.keys(change) as (keyof ShellActionContext)[]).every((key) => Object.is(activity[key], change[key]))
      ? activity
      : { ...activity, ...change },
  );
}

// The actions' checks read who the person is from the shell's activity. It
// follows the workspace from the page's start, not from the shell's first
// effect: set there, it changed the actions' states just after the first
// render and drew the rail, the conversation's header and every reader of the
// item actions again before the window's first paint.
setActivity({ meId: workspaceStore.getState().snapshot?.me.id });
watchStore(
  workspaceStore,
  (state) => state.snapshot?.me.id,
  (meId) => setActivity({ meId }),
);

/** Opens one conversation at a time: a second call while one opens is ignored. */
async function runOpening(task: () => Promise<void>): Promise<void> {
  if (shellActivity.getState().openingConversation) return;
  setActivity({ openingConversation: true });
  try {
    await task();
  } finally {
    setActivity({ openingConversation: false });
  }
}

export function useShellController(): { state: ShellState; operations: ShellOperations } {
  const navigator = windowNavigator();
  const [error, setError] = useState('');
  const busy = useStore(shellActivity, (state) => state.openingConversation);
  const chiefPanelOpen = useStore(shellActivity, (state) => state.chiefPanelOpen === true);
  // Stored values of the wrong kind read as the defaults.
  const [storedSearch, setSidebarSearch] = usePersistedState<unknown>('brivet-ui-search', '');
  const [storedDialogOpen, setChannelDialogOpen] = usePersistedState<unknown>('brivet-ui-channel-open', false);
  const [storedAutosave, setAutosaveBrivets] = usePersistedState<unknown>('brivet-ui-autosave-brivets', false);
  const sidebarSearch = typeof storedSearch === 'string' ? storedSearch : '';
  const channelDialogOpen = storedDialogOpen === true;
  const autosaveBrivets = storedAutosave === true;
  const [colourMode, setColourMode] = useColourMode();

  // A load that fails shows its sentence; one that succeeds ends the shown error.
  useEffect(
    () =>
      watchStore(
        workspaceStore,
        (state) => state.status,
        (status) => {
          if (status === 'failed') setError(workspaceStore.getState().error);
          if (status === 'ready') setError('');
        },
      ),
    [],
  );

  // A window opens with the panel closed.
  useEffect(() => {
    setActivity({ chiefPanelOpen: false });
  }, []);

  useEffect(() => {
    void refreshWorkspace();
  }, []);

  // The selection stays while its conversation exists; otherwise the first conversation is shown.
  // Followed outside rendering: the list changes with every new message's preview.
  useEffect(() => {
    const keepSelection = (conversations: readonly Conversation[] | undefined) => {
      if (!conversations) return;
      const selected = navigator.store.getState().conversationId;
      if (selected !== undefined && conversations.some((conversation) => conversation.id === selected)) return;
      navigator.selectConversation(conversations[0]?.id);
    };
    keepSelection(workspaceStore.getState().snapshot?.conversations);
    return watchStore(workspaceStore, (state) => state.snapshot?.conversations, keepSelection);
  }, [navigator]);

  const showConversation = useCallback(
    (conversation: Conversation, mode?: SidebarMode) =>
      navigator.navigate({ view: 'chat', conversationId: conversation.id, ...(mode ? { sidebar: mode } : {}) }),
    [navigator],
  );

  const openDirectMessageWith = useCallback(
    (participantId: string, fromPalette = false) =>
      runOpening(async () => {
        const snapshot = workspaceStore.getState().snapshot;
        if (!snapshot) return;
        try {
          const conversation = await openDirectMessage(participantId, snapshot);
          if (fromPalette) setSidebarSearch('');
          showConversation(conversation, fromPalette ? 'dms' : undefined);
          setError('');
        } catch (failure) {
          setError(errorMessage(failure));
        }
      }),
    [setSidebarSearch, showConversation],
  );

  const deleteChannel = useCallback(
    async (conversationId: string) => {
      const snapshot = workspaceStore.getState().snapshot;
      if (!snapshot) return;
      // A failure is the deletion dialog's to show: it stays open with it.
      await deleteChannelWithHistory(snapshot, conversationId, DEFAULT_CHANNEL_DELETION_PORTS);
      if (navigator.store.getState().conversationId === conversationId) {
        const next = snapshot.conversations.find((conversation) => conversation.id !== conversationId);
        navigator.selectConversation(next?.id);
      }
      setError('');
    },
    [navigator],
  );

  const toggleChiefPanel = useCallback(async () => {
    if (shellActivity.getState().chiefPanelOpen) {
      setActivity({ chiefPanelOpen: false });
      return;
    }
    const snapshot = workspaceStore.getState().snapshot;
    if (!snapshot) return;
    try {
      await openOrganizationChartThread(snapshot);
      setActivity({ chiefPanelOpen: true });
    } catch (failure) {
      setError(errorMessage(failure));
    }
  }, []);

  const closeChiefPanel = useCallback(() => setActivity({ chiefPanelOpen: false }), []);
  const refresh = useCallback(() => refreshWorkspace(), []);
  const clearError = useCallback(() => setError(''), []);

  const state = useMemo<ShellState>(
    () => ({ error, busy, sidebarSearch, chiefPanelOpen, channelDialogOpen, autosaveBrivets, colourMode }),
    [error, busy, sidebarSearch, chiefPanelOpen, channelDialogOpen, autosaveBrivets, colourMode],
  );
  const operations = useMemo<ShellOperations>(
    () => ({
      showError: setError,
      clearError,
      setSidebarSearch,
      showConversation,
      openDirectMessageWith,
      deleteChannel,
      refresh,
      toggleChiefPanel,
      closeChiefPanel,
      setChannelDialogOpen,
      setAutosaveBrivets,
      setColourMode,
    }),
    [
      clearError,
      setSidebarSearch,
      showConversation,
      openDirectMessageWith,
      deleteChannel,
      refresh,
      toggleChiefPanel,
      closeChiefPanel,
      setChannelDialogOpen,
      setAutosaveBrivets,
      setColourMode,
    ],
  );
  return useMemo(() => ({ state, operations }), [state, operations]);
}
