// Task-attention notifications as the engine and the shell use them: one
// notification per state of a task, the owner asked for permission at most
// once per installation, and clicks handed to the shell exactly once each,
// including clicks made before the page was listening.
import { errorMessage } from '../../../kit/errorMessage';
import type { Activation } from '../../../native/nativeRecords';
import { notificationCenter } from './notificationCenter';

export interface TaskAttentionNotice {
  id: string;
  conversationId: string;
  status: 'needs_input' | 'blocked';
  brivetName: string;
  message: string;
}

export interface NotificationPermission {
  state: 'granted' | 'denied' | 'prompt' | 'unavailable';
  error?: string;
}

export interface NotifyResult {
  delivered: boolean;
  error?: string;
}

export const NOTIFICATIONS_OFF =
  'Notifications are off for Brivet. Open your desktop’s notification settings and allow notifications from Brivet, then retry the notification.';
const SETTINGS_HINT = 'Open your desktop’s notification settings to manage notification access.';
// The desktop reports notifications unavailable when no notification service
// answers on the session bus.
export const NO_NOTIFICATION_SERVICE =
  'No notification service answered on this computer. Start your desktop’s notification service, then retry the notification.';
const NOT_INSTALLED = 'Task notifications require the installed Brivet desktop app.';
const KEY_PREFIX = 'brivet:task-notifications:v1:';
const PERMISSION_REQUESTED_KEY = `${KEY_PREFIX}permission-requested`;
const STATES = ['granted', 'denied', 'prompt', 'unavailable'] as const;

const sentKeys = new Set<string>();
const deliveries = new Map<string, Promise<NotifyResult>>();
let permissionRequest: Promise<NotificationPermission> | undefined;
let askedThisPage = false;

function readFlag(key: string): boolean {
  try {
    return window.localStorage.getItem(key) === '1';
  } catch {
    return false;
  }
}

function setFlag(key: string): void {
  try {
    window.localStorage.setItem(key, '1');
  } catch {
    // A flag that cannot be kept only means the question may come again.
  }
}

/** A stable identity: non-blank, at most 512 UTF-16 units, no control characters. */
export function isIdentityText(value: unknown): value is string {
  return (
    typeof value === 'string' && value.trim() !== '' && value.length <= 512 && !/[\u0000-\u001f\u007f]/.test(value)
  );
}

/** Collapses white space and keeps at most `limit` code points, ending in "…" when cut. */
export function clipText(text: string, limit: number): string {
  const collapsed = text.replace(/\s+/g, ' ').trim();
  const points = [...collapsed];
  if (points.length <= limit) return collapsed;
  return `${points
    .slice(0, limit - 1)
    .join('')
    .trimEnd()}…`;
}

const DENIAL_PATTERNS = [
  /\bdenied\b/i,
  /notifications? (?:are |is )?not (?:allowed|authorized)/i,
  /UNErrorDomain[^\n]*Code\s*[=:]\s*1(?!\d)/i,
  /System Settings[^]*Notifications[^]*Allow Notifications/i,
];

function isPermissionDenial(text: string): boolean {
  return DENIAL_PATTERNS.some((pattern) => pattern.test(text));
}

export function taskNotificationErrorMessage(error: unknown): string {
  const text = errorMessage(error).trim();
  if (isPermissionDenial(text)) return NOTIFICATIONS_OFF;
  return text || 'The notification could not be sent. Retry the notification.';
}

function failureRecord(prefix: string, error: unknown): NotificationPermission {
  const text = errorMessage(error);
  if (isPermissionDenial(text)) return { state: 'denied', error: NOTIFICATIONS_OFF };
  return { state: 'unavailable', error: `${prefix}: ${text}` };
}

export async function getTaskNotificationPermission(): Promise<NotificationPermission> {
  const center = notificationCenter();
  if (!center.available) return { state: 'unavailable', error: NOT_INSTALLED };
  try {
    const state = await center.permission(false);
    if (!(STATES as readonly string[]).includes(state)) throw new Error('Unrecognized notification permission state.');
    if (state === 'denied') return { state, error: NOTIFICATIONS_OFF };
    if (state === 'unavailable') return { state, error: NO_NOTIFICATION_SERVICE };
    return { state: state as 'granted' | 'prompt' };
  } catch (error) {
    return failureRecord('Could not check notification permission', error);
  }
}

async function ensurePermission(shouldDeliver: () => boolean): Promise<NotificationPermission | undefined> {
  const permission = await getTaskNotificationPermission();
  if (permission.state !== 'prompt') return permission;
  if (!shouldDeliver()) return undefined;
  if (permissionRequest) return permissionRequest;
  if (askedThisPage || readFlag(PERMISSION_REQUESTED_KEY)) return { state: 'prompt', error: NOTIFICATIONS_OFF };
  askedThisPage = true;
  setFlag(PERMISSION_REQUESTED_KEY);
  permissionRequest = (async (): Promise<NotificationPermission> => {
    try {
      const answer = await notificationCenter().permission(true);
      if (answer === 'granted') return { state: 'granted' };
      return { state: answer === 'denied' ? 'denied' : 'prompt', error: NOTIFICATIONS_OFF };
    } catch (error) {
      return failureRecord('Could not request notification permission', error);
    }
  })().finally(() => {
    permissionRequest = undefined;
  });
  return permissionRequest;
}

function isNotice(notice: TaskAttentionNotice): boolean {
  const nonBlank = (value: unknown) => typeof value === 'string' && value.trim() !== '';
  return (
    isIdentityText(notice.id) &&
    isIdentityText(notice.conversationId) &&
    (notice.status === 'needs_input' || notice.status === 'blocked') &&
    nonBlank(notice.brivetName) &&
    nonBlank(notice.message)
  );
}

async function deliver(notice: TaskAttentionNotice, key: string, shouldDeliver: () => boolean): Promise<NotifyResult> {
  const permission = await ensurePermission(shouldDeliver);
  if (!permission || !shouldDeliver()) return { delivered: false };
  if (permission.state !== 'granted') return { delivered: false, error: permission.error ?? NOTIFICATIONS_OFF };
  const title = `${clipText(notice.brivetName, 60)} ${notice.status === 'needs_input' ? 'needs your input' : 'is blocked'}`;
  try {
    await notificationCenter().send({
      id: notice.id,
      conversationId: notice.conversationId,
      title,
      body: clipText(notice.message, 240),
    });
  } catch (error) {
    return {
      delivered: false,
      error: taskNotificationErrorMessage(`Could not send task notification: ${errorMessage(error)}`),
    };
  }
  sentKeys.add(key);
  setFlag(key);
  return { delivered: true };
}

/** Raises one notification for this state of a task, unless it was delivered before. */
export async function notifyTaskAttention(
  notice: TaskAttentionNotice,
  options: { shouldDeliver?: () => boolean } = {},
): Promise<NotifyResult> {
  if (!isNotice(notice)) {
    return {
      delivered: false,
      error: 'A task notification needs a stable ID, chat, Brivet name and concrete question or blocker.',
    };
  }
  const shouldDeliver = options.shouldDeliver ?? (() => true);
  try {
    if (!shouldDeliver()) return { delivered: false };
  } catch (error) {
    return { delivered: false, error: `Could not verify the pending task: ${errorMessage(error)}` };
  }
  const key = `${KEY_PREFIX}sent:${JSON.stringify([notice.conversationId, notice.id])}`;
  if (sentKeys.has(key) || readFlag(key)) return { delivered: true };
  const inFlight = deliveries.get(key);
  if (inFlight) return inFlight;
  const safeShouldDeliver = () => {
    try {
      return shouldDeliver();
    } catch {
      return false;
    }
  };
  const delivery = deliver(notice, key, safeShouldDeliver).finally(() => deliveries.delete(key));
  deliveries.set(key, delivery);
  return delivery;
}

export async function openTaskNotificationSettings(): Promise<void> {
  const center = notificationCenter();
  if (!center.available) throw new Error(`Use the installed Brivet desktop app. ${SETTINGS_HINT}`);
  try {
    await center.openSettings();
  } catch {
    throw new Error(`Notification settings could not be opened. ${SETTINGS_HINT}`);
  }
}

/**
 * Hands each click to the handler once: first those that arrive from now on,
 * then those queued natively before this listener existed, oldest first.
 */
export async function listenForTaskNotificationActivation(
  handler: (activation: Activation) => void,
): Promise<() => void> {
  const center = notificationCenter();
  if (!center.available) return () => {};
  const seen = new Set<string>();
  const pass = (activation: Activation) => {
    if (!isIdentityText(activation?.id) || !isIdentityText(activation?.conversationId)) return;
    const key = JSON.stringify([activation.conversationId, activation.id]);
    if (seen.has(key)) return;
    seen.add(key);
    handler({ id: activation.id, conversationId: activation.conversationId });
  };
  const stop = center.onActivation(pass);
  try {
    for (const activation of await center.takeActivations()) pass(activation);
  } catch (error) {
    stop();
    throw error;
  }
  return stop;
}
