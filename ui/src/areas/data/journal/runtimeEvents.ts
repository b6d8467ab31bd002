// The interface's access to the native runtime event journal, with a
// local-storage substitute in the browser preview.
import { invoke } from '../../../native';
import { hostBackend } from '../../../native/backend';
import { readStoredJson, writeStoredJson } from '../../../kit/storage';
import type { ChatScope } from './records';
import type { RuntimeEventRecord } from '../../../native/records/runtimeEvent';

export type { RuntimeEventRecord, RuntimeEventType } from '../../../native/records/runtimeEvent';

interface RuntimeEventStore {
  append(scope: ChatScope, event: RuntimeEventRecord): Promise<void>;
  read(scope: ChatScope): Promise<RuntimeEventRecord[]>;
}

// The native journal accepts exactly these three keys.
function eventScope(scope: ChatScope): ChatScope {
  return { workspaceId: scope.workspaceId, userId: scope.userId, apiOrigin: scope.apiOrigin };
}

const desktopEvents: RuntimeEventStore = {
  async append(scope, event) {
    await invoke('runtime_event_append', { scope: eventScope(scope), event });
  },
  read: (scope) => invoke('runtime_events_read', { scope: eventScope(scope) }),
};

function previewKey(scope: ChatScope): string {
  return `brivet.runtime-events.v1:${JSON.stringify([scope.apiOrigin, scope.workspaceId, scope.userId])}`;
}

function readPreviewEvents(scope: ChatScope): RuntimeEventRecord[] {
  const stored = readStoredJson<unknown>(previewKey(scope), []);
  return Array.isArray(stored) ? (stored as RuntimeEventRecord[]) : [];
}

const previewEvents: RuntimeEventStore = {
  async append(scope, event) {
    const events = readPreviewEvents(scope);
    if (events.some((stored) => stored.id === event.id)) return;
    writeStoredJson(previewKey(scope), [...events, event]);
  },
  async read(scope) {
    return readPreviewEvents(scope);
  },
};

const runtimeEvents = hostBackend({ desktop: desktopEvents, preview: previewEvents });

export function appendRuntimeEvent(scope: ChatScope, event: RuntimeEventRecord): Promise<void> {
  return runtimeEvents().append(scope, event);
}

export function readRuntimeEvents(scope: ChatScope): Promise<RuntimeEventRecord[]> {
  return runtimeEvents().read(scope);
}
