// Checked by the compiler, never run: every line marked @ts-expect-error must
// fail to compile (an unused marker fails the build), and every other line
// must compile. Keeps `invoke` and `listen` honest to the native tables.
import type { ChatScope } from './records/journal';
import type { UsagePermit } from './records/usage';
import { Channel, invoke, listen } from './index';
import type { ChatStreamEvent, NotificationPermissionState } from './nativeRecords';

type Equal<A, B> = (<T>() => T extends A ? 1 : 2) extends <T>() => T extends B ? 1 : 2 ? true : false;

/** `expectTypeOf(value).toBe<T>()` compiles only when the value's type is exactly T. */
function expectTypeOf<Actual>(value: Actual) {
  return { toBe: <Expected>(..._exact: Equal<Actual, Expected> extends true ? [] : [never]) => value };
}

declare const scope: ChatScope;
declare const permit: UsagePermit;

export async function commandCalls(): Promise<void> {
  // Known commands with exactly their keys compile, and resolve with their result type.
  expectTypeOf(await invoke('brivet_git_status')).toBe<{ available: boolean; version: string | null }>();
  const history = await invoke('brivet_version_history', { scope, id: 'brivet-hermes' });
  expectTypeOf(history[0]?.commit).toBe<string | undefined>();
  expectTypeOf(await invoke('task_notification_permission', { request: false })).toBe<string>();
  await invoke('brivet_usage_settle', { permit });
  await invoke('brivet_usage_settle', { permit, tokens: null });
  const request = { scope, conversationId: 'c', sourceId: 'm', chiefId: 'b' };
  const job = await invoke('submit_chief_job', { ...request, context: '[]', usage: permit });
  expectTypeOf(job.checkout).toBe<string | null>();
  await invoke('control_chief_job', { ...request, jobId: job.id, action: 'status' });
  const runs = await invoke('remote_runs_list', { scope, conversationId: 'c1' });
  expectTypeOf(runs[0]?.createdAt).toBe<number | undefined>();

  // @ts-expect-error an unknown command
  await invoke('brivet_git_stauts');
  // @ts-expect-error a command name in the wrong case
  await invoke('App_info');
  // @ts-expect-error a required argument object left out
  await invoke('brivet_version_history');
  // @ts-expect-error a missing argument key
  await invoke('brivet_version_history', { scope });
  // @ts-expect-error a misspelt argument key
  await invoke('brivet_version_history', { scope, brivetId: 'brivet-hermes' });
  // @ts-expect-error an argument of the wrong type
  await invoke('brivet_version_restore', { scope, id: 'b', commit: 'c', expected: null });
  // @ts-expect-error arguments for a command that takes none
  await invoke('app_info', { verbose: true });
  // @ts-expect-error an optional key of the wrong type
  await invoke('brivet_usage_settle', { permit, tokens: '12' });
  // @ts-expect-error an action the job commands do not know
  await invoke('control_chief_job', { ...request, jobId: job.id, action: 'pause' });
  // @ts-expect-error the run id under the key another command uses
  await invoke('remote_run_poll', { scope, id: 'workflow-1' });
  expectTypeOf((await invoke('agent_workspace')).launchFailure).toBe<string | null>();
  await invoke('agent_workspace', { expectedVersion: '1.8.3' });
  // @ts-expect-error an agent the terminal cannot open
  await invoke('debug_in_terminal', { agent: 'opencode', prompt: 'p' });
  // @ts-expect-error a result read as another type
  expectTypeOf(await invoke('task_notification_permission', { request: true })).toBe<NotificationPermissionState>();
}

export function channelsAndEvents(): void {
  const stream = new Channel<ChatStreamEvent>((message) => {
    if (message.type === 'chunk') expectTypeOf(message.data).toBe<number[]>();
  });
  const body = { model: 'm' };
  void invoke('openrouter_chat_start', { requestId: 'r', model: 'm', body, onEvent: stream, usage: permit });
  void invoke('openrouter_chat_start', {
    requestId: 'r',
    model: 'm',
    body,
    // @ts-expect-error a channel of another message type
    onEvent: new Channel<string>(),
    usage: permit,
  });

  listen('chief-of-staff://done', (done) => expectTypeOf(done.code).toBe<number | null>());
  listen('brivet://drag-drop', (drag) => {
    if (drag.type === 'drop') expectTypeOf(drag.paths).toBe<string[]>();
  });
  listen('brivet://task-attention-open', (activation) => expectTypeOf(activation.conversationId).toBe<string>());
  // @ts-expect-error an event the native side never emits
  listen('brivet://task-attention-opened', () => {});
  // @ts-expect-error a handler for another payload
  listen('chief-of-staff://line', (line: { runId: number }) => line);
}
