// The one way the page runs a command-line agent for a reply: a usage
// reservation around `run_workflow_agent`, then the run's line and done
// events, or the saved remote run it started, until the reply is known.
import type { ChatScope } from '../../data/journal/records';
import { recordRequestTrace, type RequestTraceContext, type TracedRequest } from '../../data/journal/requestTraces';
import { NOT_DESKTOP_MESSAGE, invoke, listen } from '../../../native';
import type { RemoteRunContext, RemoteRunRecord } from '../../../native/nativeRecords';
import { REMOTE_RUN_DETACHED, followRemoteRun } from '../remote/followRemoteRun';
import { readRemoteRunView, type RemoteRunView } from '../remote/remoteRuns';
import { cancelRemoteRun } from '../remote/runCalls';
import { withUsagePermit, type UsageContext } from '../../data/usage/usageClient';
import { parseAgentStreamLine, type AgentName } from './agentStream';
import type { CodingToolAccess } from './codingTools';

export type WorkflowPurpose = 'tool' | 'brain' | 'soul';

export interface WorkflowUsageContext extends UsageContext {
  channelId?: string;
  conversationKind?: string;
  /** Where the run's request trace is stored, when the turn keeps traces. */
  trace?: RequestTraceContext;
}

export interface WorkflowAgentOptions {
  purpose?: WorkflowPurpose;
  model?: string;
  access?: CodingToolAccess;
  remoteContext?: RemoteRunContext;
  onRemoteRun?: (run: RemoteRunView) => unknown;
  /** Stores the request trace in place of the usage context's trace. */
  onRequest?: (request: TracedRequest) => unknown;
}

const STOPPED = 'Reply stopped.';
const DETACHED = 'Remote run detached from the closing app.';

function abortError(signal: AbortSignal): Error {
  return new Error(signal.reason === REMOTE_RUN_DETACHED ? DETACHED : STOPPED);
}

function traceOf(agent: AgentName, prompt: string, runId: string, options: WorkflowAgentOptions): TracedRequest {
  return {
    requestId: runId,
    model: options.model ?? `cli:${agent}`,
    provider: agent === 'codex' ? 'Codex CLI' : 'Claude CLI',
    transport: 'cli',
    body: {
      agent,
      prompt,
      purpose: options.purpose,
      ...(options.model !== undefined ? { model: options.model } : {}),
      ...(options.access !== undefined ? { access: options.access } : {}),
    },
  };
}

/** Runs the agent for one reply and resolves with its text; every failure is one sentence. */
export async function workflowAgentReply(
  agent: AgentName,
  prompt: string,
  signal: AbortSignal,
  usageContext: WorkflowUsageContext,
  options: WorkflowAgentOptions = {},
): Promise<string> {
  const runId = `workflow-${crypto.randomUUID()}`;
  if (signal.aborted) throw abortError(signal);
  const scope: ChatScope = usageContext.scope;
  return withUsagePermit(usageContext, { requestId: runId, action: 'cli', target: agent }, async (permit) => {
    let reply = '';
    let errorText: string | undefined;
    let returned = false;
    let remote = false;
    let cancelSent = false;
    const stops: (() => void)[] = [];
    let settle!: { resolve: (text: string) => void; reject: (error: unknown) => void };
    const done = new Promise<string>((resolve, reject) => {
      settle = { resolve, reject };
    });
    // Settled by whichever comes first; a rejection nobody awaits any more is not an error.
    done.catch(() => undefined);
    let detachedBeforeReturn: boolean | undefined;
    const onAbort = () => {
      settle.reject(abortError(signal));
      // The page going away before the command answered leaves the run to the app's own end.
      detachedBeforeReturn ??= signal.reason === REMOTE_RUN_DETACHED && !returned;
      if (remote || cancelSent || detachedBeforeReturn) return;
      cancelSent = true;
      invoke('cancel_agent', { runId }).catch(() => undefined);
    };
    const start = async () => {
      const request = traceOf(agent, prompt, runId, options);
      if (options.onRequest) await options.onRequest(request);
      else if (usageContext.trace) await recordRequestTrace(scope, usageContext.trace, request);
      if (signal.aborted) throw new Error(STOPPED);
      if (!permit) throw new Error(NOT_DESKTOP_MESSAGE);
      const started: string | RemoteRunRecord = await invoke('run_workflow_agent', {
        runId,
        agent,
        prompt,
        usage: permit,
        purpose: options.purpose ?? null,
        model: options.model ?? null,
        access: options.access ?? null,
        remoteContext: options.remoteContext ?? null,
      });
      returned = true;
      if (typeof started === 'object' && started !== null) {
        remote = true;
        const run = readRemoteRunView(started);
        if (signal.aborted) {
          if (signal.reason !== REMOTE_RUN_DETACHED) await cancelRemoteRun(scope, run.runId).catch(() => undefined);
          throw abortError(signal);
        }
        settle.resolve(await followRemoteRun(scope, run, signal, options.onRemoteRun));
      } else if (signal.aborted) {
        onAbort();
      }
      // Otherwise the run goes on and its done event settles the reply.
    };
    try {
      if (signal.aborted) {
        onAbort();
        return await done;
      }
      signal.addEventListener('abort', onAbort, { once: true });
      stops.push(
        listen('chief-of-staff://line', (line) => {
          if (line.runId !== runId) return;
          for (const event of parseAgentStreamLine(agent, line.stream, line.line)) {
            if (event.kind === 'text') reply = options.purpose ? event.text : reply + event.text;
            else if (event.kind === 'result') reply = event.text;
            else if (event.kind === 'error') errorText = event.text;
          }
        }),
        listen('chief-of-staff://done', (end) => {
          if (end.runId !== runId) return;
          if (signal.aborted) settle.reject(new Error(STOPPED));
          else if (end.code !== 0 || end.error || errorText !== undefined) {
            settle.reject(new Error(end.error || errorText || `${agent} exited without a reply.`));
          } else settle.resolve(reply);
        }),
      );
      if (signal.aborted) throw new Error(STOPPED);
      // An abort rejects the reply at once, even while the command is still answering.
      start().catch(settle.reject);
      return await done;
    } finally {
      signal.removeEventListener('abort', onAbort);
      for (const stop of stops) stop();
    }
  });
}
