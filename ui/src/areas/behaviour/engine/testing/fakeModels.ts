// Model dependencies for engine tests: every model answers as scripted (text,
// a failure, or nothing until its request is stopped), and every request is
// recorded as the engine made it.
import type { ModelStreamRequest, SessionDependencies } from '../dependencies';
import { stoppedError } from '../../../../kit/stopping';

export type ModelAnswer =
  | { text: string; pieces?: number; tokens?: number }
  | { fail: unknown }
  /** Waits until the request's signal aborts. */
  | 'hang';

export type ModelScript = Record<string, ModelAnswer | ((request: ModelStreamRequest) => ModelAnswer)>;

export interface FakeModels {
  dependencies: Pick<SessionDependencies, 'stream' | 'route' | 'configuredModels'>;
  requests: ModelStreamRequest[];
  /** Replaces the answer of a model. */
  script: ModelScript;
}

function untilAborted(signal: AbortSignal): Promise<never> {
  return new Promise((_, reject) => {
    if (signal.aborted) reject(stoppedError());
    signal.addEventListener('abort', () => reject(stoppedError()), { once: true });
  });
}

export function fakeModels(script: ModelScript, configured?: string[]): FakeModels {
  const requests: ModelStreamRequest[] = [];
  const models: FakeModels = {
    requests,
    script,
    dependencies: {
      route: async (model) => `route/${model}`,
      ...(configured ? { configuredModels: async () => configured } : {}),
      stream: async (request) => {
        requests.push(request);
        const scripted = models.script[request.model] ?? { fail: new Error('This model is unavailable.') };
        const answer = typeof scripted === 'function' ? scripted(request) : scripted;
        if (answer === 'hang') return untilAborted(request.signal);
        if ('fail' in answer) throw answer.fail;
        const pieces = answer.pieces ?? 1;
        const size = Math.ceil(answer.text.length / pieces);
        for (let at = size; at < answer.text.length + size; at += size) {
          request.onText(answer.text.slice(0, Math.min(at, answer.text.length)));
        }
        if (answer.tokens !== undefined) request.onUsage?.(answer.tokens);
      },
    },
  };
  return models;
}
