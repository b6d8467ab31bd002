// Creating a Brivet with the Chief of Staff: a "Create a brivet" thread in
// the owner's direct conversation with the chief, where the chief proposes a
// setup to confirm or adjust.
import type { ConversationContext } from '../../areas/data/conversations/types';
import type { ChatScope } from '../../areas/data/journal/records';
import { findChiefOfStaff } from '../../areas/data/workspace/rules';
import { chatScope } from '../../areas/data/workspace/scope';
import { conversationContext } from '../../areas/data/conversations/conversationContext';
import type { Conversation, DerivedWorkspaceSnapshot } from '../../areas/data/workspace/types';

export const NO_CHIEF_OF_STAFF = 'Appoint a Chief of Staff before creating a brivet.';
export const SETUP_DID_NOT_START = 'Could not start agent setup. Retry in the Chief of Staff conversation.';
export const CREATION_THREAD_NAME = 'Create a brivet';

export interface SetupSession {
  startBrivetSetup: (context: ConversationContext, draft: Record<string, unknown>) => Promise<boolean>;
  snapshot: () => { error?: string };
}

export interface BrivetCreationPorts {
  localSnapshot: () => DerivedWorkspaceSnapshot;
  openDirectMessage: (participantId: string, snapshot: DerivedWorkspaceSnapshot) => Promise<Conversation>;
  createThread: (parentId: string, snapshot: DerivedWorkspaceSnapshot, name: string) => Promise<Conversation>;
  /** The setup the chief proposes; absent while Brivets cannot be proposed, and the thread just opens. */
  proposeSetup?: (snapshot: DerivedWorkspaceSnapshot) => Record<string, unknown>;
  session: (scope: ChatScope, conversationId: string) => Promise<SetupSession>;
}

/** Opens the creation thread (handed to `show`) and starts the chief's setup in it. */
export async function createBrivetWithChief(
  ports: BrivetCreationPorts,
  show: (thread: Conversation) => void,
): Promise<void> {
  const snapshot = ports.localSnapshot();
  const chief = findChiefOfStaff(snapshot);
  if (!chief) throw new Error(NO_CHIEF_OF_STAFF);
  const parent = await ports.openDirectMessage(chief.id, snapshot);
  const thread = await ports.createThread(parent.id, snapshot, CREATION_THREAD_NAME);
  show(thread);
  if (!ports.proposeSetup) return;
  // The thread and its parent are stored now: the context is taken from storage again to hold them.
  const current = ports.localSnapshot();
  const session = await ports.session(chatScope(current), thread.id);
  const started = await session.startBrivetSetup(conversationContext(current, thread), ports.proposeSetup(current));
  if (!started) throw new Error(session.snapshot().error ?? SETUP_DID_NOT_START);
}
