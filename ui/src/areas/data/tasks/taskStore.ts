// The saved tasks of one workspace scope: one JSON array in local storage.
// A list that cannot be read or checked is never written over; a full list
// makes room by forgetting the oldest finished tasks nothing links to.
import type { ChatScope } from '../journal/records';
import { characterCount } from '../../../kit/text';
import { checkConversationTask, isFinalTask, type ConversationTask } from './taskRecords';

export const TASKS_KEY_PREFIX = 'brivet:tasks:v1:';
export const MAX_TASKS_PER_SCOPE = 1_000;
export const TASK_HISTORY_FULL = 'Task history is full. No new work was started.';

let version = 0;
const listeners = new Set<() => void>();

function changed(): void {
  version += 1;
  for (const listener of [...listeners]) listener();
}

// Another window of the page saved tasks: views follow it as they follow our own saves.
if (typeof window !== 'undefined') {
  window.addEventListener('storage', (event) => {
    if (event.key?.startsWith(TASKS_KEY_PREFIX)) changed();
  });
}

export function subscribeConversationTasks(listener: () => void): () => void {
  listeners.add(listener);
  return () => listeners.delete(listener);
}

export function conversationTasksVersion(): number {
  return version;
}

function isField(value: unknown, limit: number): value is string {
  return typeof value === 'string' && value.trim() !== '' && characterCount(value) <= limit;
}

export function tasksStorageKey(scope: ChatScope): string {
  if (!isField(scope.apiOrigin, 2_048) || !isField(scope.workspaceId, 512) || !isField(scope.userId, 512)) {
    throw new Error('Invalid task workspace.');
  }
  return TASKS_KEY_PREFIX + encodeURIComponent(JSON.stringify([scope.apiOrigin, scope.workspaceId, scope.userId]));
}

function readTasks(key: string): ConversationTask[] {
  const stored = window.localStorage.getItem(key);
  if (stored === null) return [];
  let parsed: unknown;
  try {
    parsed = JSON.parse(stored);
  } catch {
    throw new Error('Saved task state could not be read. It was preserved without running any work.');
  }
  if (!Array.isArray(parsed) || parsed.length > MAX_TASKS_PER_SCOPE) {
    throw new Error('Saved task state is too large or invalid.');
  }
  const tasks = parsed.map(checkConversationTask);
  if (new Set(tasks.map((task) => task.id)).size !== tasks.length) {
    throw new Error('Saved task state contains duplicate tasks.');
  }
  return tasks;
}

/** The scope's tasks, checked, oldest first. */
export async function loadConversationTasks(scope: ChatScope): Promise<ConversationTask[]> {
  const tasks = readTasks(tasksStorageKey(scope));
  return tasks.sort((a, b) => (a.createdAt < b.createdAt ? -1 : a.createdAt > b.createdAt ? 1 : 0));
}

/**
 * Drops the oldest finished tasks until there is room for one more. A task
 * still named as the previous task of a kept one stays: the newer request
 * would lose the history it continues.
 */
export function pruneFinishedTasks(tasks: readonly ConversationTask[], room: number): ConversationTask[] {
  const kept = [...tasks];
  const byAge = [...tasks].sort((a, b) => (a.createdAt < b.createdAt ? -1 : a.createdAt > b.createdAt ? 1 : 0));
  for (const candidate of byAge) {
    if (kept.length < room) break;
    const waiting = candidate.pendingJobId !== undefined || candidate.pendingRemoteRunId !== undefined;
    if (!isFinalTask(candidate) || waiting) continue;
    if (kept.some((task) => task.previousTaskId === candidate.id)) continue;
    kept.splice(kept.indexOf(candidate), 1);
  }
  return kept;
}

/** Validates and stores one task, replacing the saved one with its id. */
export async function saveConversationTask(scope: ChatScope, task: ConversationTask): Promise<void> {
  const checked = checkConversationTask(task);
  const key = tasksStorageKey(scope);
  const tasks = readTasks(key);
  const saved = tasks.find((candidate) => candidate.id === checked.id);
  if (saved && saved.createdAt !== checked.createdAt) throw new Error('A task update changed its identity.');
  let others = tasks.filter((candidate) => candidate.id !== checked.id);
  if (others.length >= MAX_TASKS_PER_SCOPE) others = pruneFinishedTasks(others, MAX_TASKS_PER_SCOPE);
  if (others.length >= MAX_TASKS_PER_SCOPE) throw new Error(TASK_HISTORY_FULL);
  try {
    window.localStorage.setItem(key, JSON.stringify([...others, checked]));
  } catch {
    throw new Error('Task progress could not be saved. Free some space and try again.');
  }
  changed();
}
