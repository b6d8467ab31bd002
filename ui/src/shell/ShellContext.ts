// What every part of the window shares through the shell, in two parts: the
// state a view reads (its error banner, whether a conversation is being
// opened, the interface state that outlives one view), and the operations
// that open, create and delete, which stay the same from render to render
// so a view that only acts does not render again when the state changes.
import { createContext, useContext } from 'react';
import type { Conversation } from '../areas/data/workspace/types';
import type { SidebarMode } from '../kit/navigation';
import type { ColourMode } from './theme/colourMode';

export interface ShellState {
  /** The last shell error, or "". */
  error: string;
  /** A conversation is being opened: the operations that open one are disabled meanwhile. */
  busy: boolean;
  sidebarSearch: string;
  chiefPanelOpen: boolean;
  channelDialogOpen: boolean;
  autosaveBrivets: boolean;
  colourMode: ColourMode;
}

export interface ShellOperations {
  showError: (message: string) => void;
  clearError: () => void;
  setSidebarSearch: (search: string) => void;
  /** Shows a conversation in the chat view, switching the sidebar's mode when one is given. */
  showConversation: (conversation: Conversation, mode?: SidebarMode) => void;
  openDirectMessageWith: (participantId: string, fromPalette?: boolean) => Promise<void>;
  /** Deletes a channel with its local history; rejects with the sentence of a refusal or failure. */
  deleteChannel: (conversationId: string) => Promise<void>;
  refresh: () => Promise<void>;
  toggleChiefPanel: () => Promise<void>;
  closeChiefPanel: () => void;
  setChannelDialogOpen: (open: boolean) => void;
  setAutosaveBrivets: (enabled: boolean) => void;
  setColourMode: (mode: ColourMode) => void;
}

export const ShellStateContext = createContext<ShellState | undefined>(undefined);
export const ShellOperationsContext = createContext<ShellOperations | undefined>(undefined);

export function useShellState(): ShellState {
  const state = useContext(ShellStateContext);
  if (!state) throw new Error('useShellState is used outside the shell.');
  return state;
}

export function useShellOperations(): ShellOperations {
  const operations = useContext(ShellOperationsContext);
  if (!operations) throw new Error('useShellOperations is used outside the shell.');
  return operations;
}
