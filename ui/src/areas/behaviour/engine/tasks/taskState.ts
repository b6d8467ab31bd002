// The saved tasks of one conversation as the session reads and changes them:
// listing through the dependency, a cached copy for the checks that must be
// answered at once, and patches that keep a dismissal only while it applies.
import type { ChatScope } from '../../../data/journal/records';
import { checkConversationTask, taskAttentionId, type ConversationTask } from '../../../data/tasks';
import type { SessionDependencies } from '../dependencies';

const CHECKPOINT_UNAVAILABLE = 'The saved task checkpoint is unavailable. No further work was started.';

/** A patch sets a key, or removes it when given as undefined. */
export type TaskPatch = { [K in keyof ConversationTask]?: ConversationTask[K] | undefined };

export class TaskState {
  private readonly cache = new Map<string, ConversationTask>();

  constructor(
    private readonly scope: ChatScope,
    private readonly conversationId: string,
    private readonly dependencies: SessionDependencies,
  ) {}

  /** Every task of the scope, checked; this conversation's are remembered. */
  async listAll(): Promise<ConversationTask[]> {
    const list = this.dependencies.tasks?.list;
    if (!list) return [];
    const tasks = (await list(this.scope)).map(checkConversationTask);
    this.cache.clear();
    for (const task of tasks) if (task.conversationId === this.conversationId) this.cache.set(task.id, task);
    return tasks;
  }

  async list(): Promise<ConversationTask[]> {
    return (await this.listAll()).filter((task) => task.conversationId === this.conversationId);
  }

  /** The last known state of a task of this conversation, without reading storage. */
  known(id: string): ConversationTask | undefined {
    return this.cache.get(id);
  }

  async byId(id: string): Promise<ConversationTask | undefined> {
    return (await this.list()).find((task) => task.id === id);
  }

  async save(task: ConversationTask): Promise<ConversationTask> {
    const save = this.dependencies.tasks?.save;
    if (!save) throw new Error(CHECKPOINT_UNAVAILABLE);
    await save(this.scope, task);
    this.cache.set(task.id, task);
    return task;
  }

  async patch(id: string, patch: TaskPatch): Promise<ConversationTask> {
    const task = await this.byId(id);
    if (!task) throw new Error(CHECKPOINT_UNAVAILABLE);
    const next: Record<string, unknown> = { ...task };
    for (const [key, value] of Object.entries(patch)) {
      if (value === undefined) delete next[key];
      else next[key] = value;
    }
    next.updatedAt = new Date().toISOString();
    const result = next as unknown as ConversationTask;
    if (task.dismissedAttentionId !== undefined) {
      const lapsed =
        result.status === 'working' ||
        (result.status === 'blocked' && taskAttentionId(result) !== task.dismissedAttentionId);
      if (lapsed) delete (result as Partial<ConversationTask>).dismissedAttentionId;
    }
    return this.save(result);
  }
}
