// A chief-of-staff job as the conversation reads it, and the text a
// conversation shows for one of its states.

export type ChiefJobStatus = 'queued' | 'running' | 'cancelling' | 'finished' | 'failed' | 'cancelled' | 'interrupted';

export interface ChiefJob {
  id: string;
  attempt: number;
  sourceId: string;
  chiefId: string;
  conversationId: string;
  status: ChiefJobStatus;
  result?: string;
  checkout?: string;
}

const STATUS_SENTENCES: Record<ChiefJobStatus, string> = {
  queued: 'I’ve queued the coding work and will report the outcome here.',
  running: 'The coding work is running in its own Brivet checkout.',
  cancelling: 'Cancellation requested.',
  finished: 'Patch ready for review.',
  failed: 'Run failed.',
  cancelled: 'Run cancelled.',
  interrupted: 'Run interrupted.',
};

/** Whether the job's current attempt has an outcome that no later change alters. */
export function isSettledJob(job: Pick<ChiefJob, 'status'>): boolean {
  return job.status !== 'queued' && job.status !== 'running' && job.status !== 'cancelling';
}

/** A job as reported by the queue; throws when a field the conversation reads is malformed. */
export function readChiefJob(value: unknown): ChiefJob {
  const job = typeof value === 'object' && value !== null ? (value as Record<string, unknown>) : {};
  const text = (key: string) => typeof job[key] === 'string' && job[key] !== '';
  const optional = (key: string) => job[key] === undefined || job[key] === null || typeof job[key] === 'string';
  const valid =
    text('id') &&
    text('sourceId') &&
    text('chiefId') &&
    text('conversationId') &&
    Number.isSafeInteger(job.attempt) &&
    typeof job.status === 'string' &&
    Object.hasOwn(STATUS_SENTENCES, job.status) &&
    optional('result') &&
    optional('checkout');
  if (!valid) throw new Error('The Workspace Code job has invalid fields.');
  return {
    id: job.id as string,
    attempt: job.attempt as number,
    sourceId: job.sourceId as string,
    chiefId: job.chiefId as string,
    conversationId: job.conversationId as string,
    status: job.status as ChiefJobStatus,
    ...(typeof job.result === 'string' ? { result: job.result } : {}),
    ...(typeof job.checkout === 'string' ? { checkout: job.checkout } : {}),
  };
}

/**
 * The conversation text of a job: its status sentence, its result, and the
 * checkout to review. The path is a Markdown code block, so underscores and
 * asterisks in it stay as they are.
 */
export function chiefJobStatusMessage(job: Pick<ChiefJob, 'status' | 'result' | 'checkout'>): string {
  const parts = [STATUS_SENTENCES[job.status]];
  const result = job.result?.trim();
  if (result) parts.push(result);
  const checkout = job.checkout?.trim();
  if (checkout) {
    parts.push('Review checkout');
    parts.push(
      checkout
        .split('\n')
        .map((line) => `    ${line}`)
        .join('\n'),
    );
  }
  return parts.join('\n\n');
}
