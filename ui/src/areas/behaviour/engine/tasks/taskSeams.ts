// What the task loop and the following of jobs and remote runs need of a
// session's tasks, and what the tasks need of the session: interfaces, so the
// three parts name each other without importing each other.
import type { ChatScope, LocalChatMessage } from '../../../data/journal/records';
import type { ConversationTask } from '../../../data/tasks/taskRecords';
import type { SessionDependencies } from '../dependencies';
import type { ReplyRequest } from '../replyRequest';
import type { ConversationContext } from '../../../data/conversations/types';
import type { TaskState } from './taskState';

/** The session's following of jobs and remote runs, as its tasks use it. */
export interface TaskFollowing {
  remoteContext: ConversationContext | undefined;
  cancelTaskJob(task: ConversationTask): Promise<void>;
  cancelTaskRemoteRun(task: ConversationTask): Promise<void>;
  pollRemoteRuns(): Promise<boolean>;
}

/** What the task side needs of its session. */
export interface TaskHost {
  readonly scope: ChatScope;
  readonly conversationId: string;
  readonly dependencies: SessionDependencies;
  messages(): LocalChatMessage[];
  isKnown(messageId: string): boolean;
  save(message: LocalChatMessage): Promise<void>;
  show(message: LocalChatMessage): void;
  isShuttingDown(): boolean;
  setError(sentence: string | undefined): void;
  reply(request: ReplyRequest): Promise<void>;
  load(): Promise<void>;
  /** The session's following of jobs and remote runs. */
  following(): TaskFollowing;
}

/** A session's tasks as their loop and the work following drive them. */
export interface TaskControl {
  readonly host: TaskHost;
  readonly state: TaskState;
  readonly taskRuns: Map<string, AbortController>;
  readonly taskContexts: Map<string, ConversationContext>;
  previousFor(messageId: string): string | undefined;
  whenLoopEnds(taskId: string): Promise<void>;
  loopEnded(taskId: string): void;
  blockTask(context: ConversationContext, id: string, blocker: string): Promise<void>;
  taskAttention(
    context: ConversationContext,
    task: ConversationTask,
    options?: { postMessage?: boolean; shouldDeliver?: () => boolean },
  ): Promise<void>;
  resumeTask(context: ConversationContext, taskId: string): Promise<void>;
}
