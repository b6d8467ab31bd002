// The window's actions: the rail, the views' buttons and the keyboard run
// them by id. Their `enabled` reads the shell's activity below.
import { ActionRegistry } from '../../kit/actions/registry';
import { createStore } from '../../kit/store';

export interface ShellActionContext {
  /** A conversation is being opened or created: operations that open one wait meanwhile. */
  openingConversation: boolean;
  /** The person's own id once the workspace is loaded; absent before. */
  meId?: string;
  /** The Chief of Staff's conversation is shown beside the org chart. */
  chiefPanelOpen?: boolean;
}

/** Opens a "Create a brivet" thread with the Chief of Staff, from the rail, the Brivets view and the org chart. */
export const CREATE_BRIVET_ACTION = { id: 'brivet.create', title: 'Create a brivet with Chief of Staff' } as const;

/** Creating a Brivet opens a conversation: it waits while another is being opened. */
export function canCreateBrivet(context: ShellActionContext): boolean {
  return !context.openingConversation;
}

export const shellActivity = createStore<ShellActionContext>({ openingConversation: false });

export const actions = new ActionRegistry<ShellActionContext>(shellActivity);
