// Following one conversation's jobs: every saved job, then every change.
// Listening starts before the list is read so no change falls between the
// two; a job can therefore arrive twice, and the consumer must not mind.
import { listen } from '../../../native';
import { hostBackend } from '../../../native/backend';
import type { ChatScope } from '../../data/journal/records';
import { sameScope } from '../../data/workspace/scope';
import { nativeJobCalls, type JobCalls, type NativeChiefJob } from './jobCommands';

export interface JobWatchHost {
  /** Whether jobs run here at all: only the desktop app runs them. */
  available(): boolean;
  listen(handler: (job: NativeChiefJob) => void): () => void;
  list: JobCalls['list'];
}

const nativeWatchHost: JobWatchHost = {
  available: hostBackend({ desktop: true, preview: false }),
  listen: (handler) => listen('chief-of-staff://job', handler),
  list: (scope, conversationId) => nativeJobCalls.list(scope, conversationId),
};

/** Resolves to the function that ends the subscription; rejects when the saved jobs cannot be read. */
export async function subscribeChiefJobs(
  scope: ChatScope,
  conversationId: string,
  callback: (job: NativeChiefJob) => void,
  host: JobWatchHost = nativeWatchHost,
): Promise<() => void> {
  if (!host.available()) return () => {};
  const stop = host.listen((job) => {
    if (job.conversationId === conversationId && job.scope && sameScope(job.scope, scope)) callback(job);
  });
  try {
    const jobs = await host.list(scope, conversationId);
    for (const job of jobs) callback(job);
  } catch (error) {
    stop();
    throw error;
  }
  return stop;
}
