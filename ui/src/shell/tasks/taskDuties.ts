// The shell's two task duties, as plain functions over their outside calls:
// re-attaching the saved tasks of a workspace once after start-up, and
// opening the conversation of a clicked task notification. Each step goes on
// only while the shell still shows the scope it started for.
import type { ConversationContext } from '../../areas/data/conversations/types';
import type { ChatScope } from '../../areas/data/journal/records';
import type { Activation } from '../../native/nativeRecords';
import type { ConversationTask } from '../../areas/data/tasks';
import { canViewConversation } from '../../areas/data/workspace/rules';
import { chatScope, sameScope } from '../../areas/data/workspace/scope';
import { conversationContext } from '../../areas/data/conversations/conversationContext';
import type { Conversation, DerivedWorkspaceSnapshot } from '../../areas/data/workspace/types';
import { errorMessage } from '../../kit/errorMessage';
import { activationConversation, conversationsWithRunningTasks } from './taskConversations';

export interface TaskDutyPorts {
  loadTasks(scope: ChatScope): Promise<ConversationTask[]>;
  restoreTasks(context: ConversationContext): Promise<void>;
  freshSnapshot(): Promise<DerivedWorkspaceSnapshot>;
  /** Shows the snapshot and the conversation in the chat view. */
  openConversation(snapshot: DerivedWorkspaceSnapshot, conversation: Conversation): void;
  refresh(): void | Promise<void>;
}

/** True while the shell is mounted and still shows this scope. */
export type StillCurrent = () => boolean;

/** Restores every conversation with a working task; resolves with the banner sentence, if any. */
export async function restoreSavedTasks(
  ports: TaskDutyPorts,
  snapshot: DerivedWorkspaceSnapshot,
  stillCurrent: StillCurrent,
): Promise<string | undefined> {
  try {
    const tasks = await ports.loadTasks(chatScope(snapshot));
    if (!stillCurrent()) return undefined;
    const conversations = conversationsWithRunningTasks(snapshot, tasks).filter((conversation) =>
      canViewConversation(snapshot, conversation),
    );
    const results = await Promise.allSettled(
      conversations.map((conversation) =>
        ports.restoreTasks({
          ...conversationContext(snapshot, conversation),
          onConversationChanged: () => ports.refresh(),
        }),
      ),
    );
    const failure = results.find((result) => result.status === 'rejected');
    if (failure) throw failure.reason;
    return undefined;
  } catch (error) {
    return stillCurrent() ? `Could not restore saved tasks: ${errorMessage(error)}` : undefined;
  }
}

/** Opens the conversation a click names; resolves with the banner sentence, if any. */
export async function openTaskActivation(
  ports: TaskDutyPorts,
  scope: ChatScope,
  activation: Activation,
  stillCurrent: StillCurrent,
): Promise<string | undefined> {
  try {
    const snapshot = await ports.freshSnapshot();
    if (!stillCurrent() || !sameScope(chatScope(snapshot), scope)) return undefined;
    const tasks = await ports.loadTasks(scope);
    if (!stillCurrent()) return undefined;
    const conversation = activationConversation(snapshot, tasks, activation);
    if (conversation && canViewConversation(snapshot, conversation)) ports.openConversation(snapshot, conversation);
    return undefined;
  } catch (error) {
    return stillCurrent() ? `Could not open the task notification: ${errorMessage(error)}` : undefined;
  }
}
