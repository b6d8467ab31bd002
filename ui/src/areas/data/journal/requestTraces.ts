// Every model request as it was sent, kept per reply message in the webview's
// indexed database so the user can see what a Brivet was asked. A trace is
// written before its request leaves; a request whose trace cannot be written
// is not sent.
import { errorMessage } from '../../../kit/errorMessage';
import { createStore, watchStore } from '../../../kit/store';
import type { ChatScope } from './records';

// Moves with every stored or deleted trace; views that show traces follow it.
const traceChanges = createStore(0);

function noteTraceChange(): void {
  traceChanges.setState((count) => count + 1);
}

export interface RequestTraceContext {
  conversationId: string;
  sourceMessageId?: string;
  responseMessageId?: string;
  brivetId: string;
  stage: string;
}

export interface TracedRequest {
  requestId: string;
  model: string;
  provider: 'OpenRouter' | 'Featherless' | 'Local model' | 'Codex CLI' | 'Claude CLI';
  transport: 'http' | 'cli';
  endpoint?: string;
  body: unknown;
}

export type RequestTrace = RequestTraceContext & TracedRequest & { id: string; occurredAt: string };

interface TraceRecord {
  key: string;
  trace: RequestTrace;
  messageKeys: string[];
}

const DATABASE = 'brivet-request-traces-v1';
const STORE = 'requests';
const MESSAGE_INDEX = 'message';
const NOT_SAVED = 'The request trace could not be saved. The model request was not sent.';

let opening: Promise<IDBDatabase> | undefined;

function traceKey(scope: ChatScope, conversationId: string, id: string): string {
  return JSON.stringify([scope.apiOrigin, scope.workspaceId, scope.userId, conversationId, id]);
}

/** Every trace key of a scope begins with this text (the JSON array left open after the user id). */
function scopeKeyPrefix(scope: ChatScope): string {
  return JSON.stringify([scope.apiOrigin, scope.workspaceId, scope.userId]).slice(0, -1) + ',';
}

function openDatabase(): Promise<IDBDatabase> {
  opening ??= new Promise<IDBDatabase>((resolve, reject) => {
    if (typeof indexedDB === 'undefined') {
      reject(new Error('Local request trace storage is unavailable.'));
      return;
    }
    const request = indexedDB.open(DATABASE, 1);
    request.onupgradeneeded = () => {
      const store = request.result.createObjectStore(STORE, { keyPath: 'key' });
      store.createIndex(MESSAGE_INDEX, 'messageKeys', { multiEntry: true });
    };
    request.onerror = () => reject(new Error('Local request trace storage could not be opened.'));
    request.onblocked = () => reject(new Error('Close other Brivet windows to open request trace storage.'));
    request.onsuccess = () => {
      const database = request.result;
      // Another page wants a newer version: let it, and reopen on the next call.
      database.onversionchange = () => {
        database.close();
        opening = undefined;
      };
      resolve(database);
    };
  });
  const current = opening;
  current.catch(() => {
    if (opening === current) opening = undefined;
  });
  return current;
}

/** Runs one transaction; resolves with what `work` returns once the transaction completes. */
function transact<T>(
  database: IDBDatabase,
  mode: IDBTransactionMode,
  work: (store: IDBObjectStore, transaction: IDBTransaction) => () => T,
): Promise<T> {
  return new Promise<T>((resolve, reject) => {
    const transaction = database.transaction(STORE, mode);
    let result: () => T;
    try {
      result = work(transaction.objectStore(STORE), transaction);
    } catch (error) {
      try {
        transaction.abort();
      } catch {
        // Already finished.
      }
      reject(error);
      return;
    }
    transaction.oncomplete = () => resolve(result());
    transaction.onerror = () => reject(transaction.error ?? new Error('transaction failed'));
    transaction.onabort = () => reject(transaction.error ?? new Error('transaction aborted'));
  });
}

function isQuotaError(error: unknown): boolean {
  return typeof error === 'object' && error !== null && (error as { name?: unknown }).name === 'QuotaExceededError';
}

function addRecord(database: IDBDatabase, record: TraceRecord): Promise<void> {
  return transact(database, 'readwrite', (store) => {
    store.add(record);
    return () => undefined;
  });
}

/**
 * Frees room in a full storage by deleting the older half (at least one) of
 * the scope's traces, oldest first.
 */
async function deleteOldestTraces(database: IDBDatabase, scope: ChatScope): Promise<number> {
  const prefix = scopeKeyPrefix(scope);
  const range = IDBKeyRange.bound(prefix, prefix + '\uffff');
  const stored = await transact(database, 'readonly', (store) => {
    const request = store.getAll(range);
    return () => request.result as TraceRecord[];
  });
  const oldest = stored
    .sort((a, b) => (a.trace.occurredAt < b.trace.occurredAt ? -1 : a.trace.occurredAt > b.trace.occurredAt ? 1 : 0))
    .slice(0, Math.ceil(stored.length / 2));
  if (oldest.length === 0) return 0;
  await transact(database, 'readwrite', (store) => {
    for (const record of oldest) store.delete(record.key);
    return () => undefined;
  });
  return oldest.length;
}

/** Stores a request before it is sent; the request must not be sent when this fails. */
export async function recordRequestTrace(
  scope: ChatScope,
  context: RequestTraceContext,
  request: TracedRequest,
): Promise<void> {
  try {
    const trace: RequestTrace = {
      ...context,
      ...request,
      body: JSON.parse(JSON.stringify(request.body ?? null)) as unknown,
      id: crypto.randomUUID(),
      occurredAt: new Date().toISOString(),
    };
    const messageKeys = [...new Set([context.sourceMessageId, context.responseMessageId])]
      .filter((id): id is string => typeof id === 'string')
      .map((id) => traceKey(scope, context.conversationId, id));
    const record: TraceRecord = { key: traceKey(scope, context.conversationId, trace.id), trace, messageKeys };
    const database = await openDatabase();
    try {
      await addRecord(database, record);
    } catch (error) {
      // A full storage would otherwise stop every model request for good:
      // give up the scope's oldest traces and try once more.
      if (!isQuotaError(error) || (await deleteOldestTraces(database, scope)) === 0) throw error;
      await addRecord(database, record);
    }
  } catch (error) {
    console.warn('Request trace not saved:', errorMessage(error));
    throw new Error(NOT_SAVED, { cause: error });
  }
  noteTraceChange();
}

/** The traces stored under a message, as the answered message or as the reply, oldest first. */
export async function readRequestTraces(
  scope: ChatScope,
  conversationId: string,
  messageId: string,
): Promise<RequestTrace[]> {
  try {
    const database = await openDatabase();
    const records = await transact(database, 'readonly', (store) => {
      const request = store.index(MESSAGE_INDEX).getAll(traceKey(scope, conversationId, messageId));
      return () => request.result as TraceRecord[];
    });
    return records
      .map((record) => record.trace)
      .sort((a, b) => (a.occurredAt < b.occurredAt ? -1 : a.occurredAt > b.occurredAt ? 1 : 0));
  } catch {
    throw new Error('Saved request traces could not be read.');
  }
}

/** Deletes every trace stored under the given messages. */
export async function deleteRequestTraces(
  scope: ChatScope,
  conversationId: string,
  messageIds: readonly string[],
): Promise<void> {
  if (messageIds.length === 0) return;
  try {
    const database = await openDatabase();
    await transact(database, 'readwrite', (store) => {
      const index = store.index(MESSAGE_INDEX);
      for (const messageId of new Set(messageIds)) {
        const lookup = index.getAllKeys(traceKey(scope, conversationId, messageId));
        lookup.onsuccess = () => {
          for (const key of lookup.result) store.delete(key);
        };
      }
      return () => undefined;
    });
  } catch {
    throw new Error('Saved request traces could not be deleted.');
  }
  noteTraceChange();
}

/** Calls the listener after every stored or deleted trace; returns the function that stops it. */
export function subscribeRequestTraces(listener: () => void): () => void {
  return watchStore(
    traceChanges,
    (count) => count,
    () => listener(),
  );
}
