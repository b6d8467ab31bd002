// What every part of the window shares through the shell: its error banner,
// whether a conversation is being opened, the operations that open, create
// and delete, and the interface state that outlives one view.
import { createContext, useContext } from 'react';
import type { Conversation } from '../workspace/types';
import type { SidebarMode } from '../kit/navigation';
import type { ColourMode } from './theme/colourMode';

export interface ShellApi {
  /** The last shell error, or "". */
  error: string;
  showError: (message: string) => void;
  clearError: () => void;
  /** A conversation is being opened or created: those actions are disabled meanwhile. */
  busy: boolean;
  sidebarSearch: string;
  setSidebarSearch: (search: string) => void;
  /** Shows a conversation in the chat view, switching the sidebar's mode when one is given. */
  showConversation: (conversation: Conversation, mode?: SidebarMode) => void;
  openDirectMessageWith: (participantId: string, fromPalette?: boolean) => Promise<void>;
  /** Deletes a channel with its local history; rejects with the sentence of a refusal or failure. */
  deleteChannel: (conversationId: string) => Promise<void>;
  refresh: () => Promise<void>;
  chiefPanelOpen: boolean;
  toggleChiefPanel: () => Promise<void>;
  closeChiefPanel: () => void;
  channelDialogOpen: boolean;
  setChannelDialogOpen: (open: boolean) => void;
  autosaveBrivets: boolean;
  setAutosaveBrivets: (enabled: boolean) => void;
  colourMode: ColourMode;
  setColourMode: (mode: ColourMode) => void;
}

export const ShellContext = createContext<ShellApi | undefined>(undefined);

export function useShell(): ShellApi {
  const shell = useContext(ShellContext);
  if (!shell) throw new Error('useShell is used outside the shell.');
  return shell;
}
