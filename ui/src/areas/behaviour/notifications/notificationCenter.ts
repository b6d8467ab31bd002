// The desktop's notification centre as the interface reaches it: permission,
// sending one task notification, and the clicks on them. The browser preview
// has none: nothing is sent there and no click ever arrives.
import { NOT_DESKTOP_MESSAGE, invoke, listen } from '../../../native';
import { hostBackend } from '../../../native/backend';
import type { Activation } from '../../../native/nativeRecords';

export interface TaskNotice {
  id: string;
  conversationId: string;
  title: string;
  body: string;
}

export interface NotificationCenter {
  /** False where no notification can be sent or clicked (the browser preview). */
  readonly available: boolean;
  /** The permission state as the centre reports it; `request` asks the person first. */
  permission(request: boolean): Promise<string>;
  send(notice: TaskNotice): Promise<void>;
  /** The clicks queued since they were last taken, oldest first. */
  takeActivations(): Promise<Activation[]>;
  /** Follows clicks from now on; returns the function that stops it. */
  onActivation(handler: (activation: Activation) => void): () => void;
  openSettings(): Promise<void>;
}

const desktopCenter: NotificationCenter = {
  available: true,
  permission: (request) => invoke('task_notification_permission', { request }),
  async send({ id, conversationId, title, body }) {
    await invoke('send_task_notification', { id, conversationId, title, body });
  },
  takeActivations: () => invoke('take_task_notification_activations'),
  onActivation: (handler) => listen('brivet://task-attention-open', handler),
  async openSettings() {
    await invoke('open_task_notification_settings');
  },
};

const previewCenter: NotificationCenter = {
  available: false,
  permission: async () => 'unavailable',
  send: () => Promise.reject(NOT_DESKTOP_MESSAGE),
  takeActivations: async () => [],
  onActivation: () => () => {},
  openSettings: () => Promise.reject(NOT_DESKTOP_MESSAGE),
};

export const notificationCenter = hostBackend({ desktop: desktopCenter, preview: previewCenter });
