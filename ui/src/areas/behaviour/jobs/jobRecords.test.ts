import { describe, expect, it } from 'vitest';
import { chiefJobStatusMessage, readChiefJob } from './jobRecords';

describe('the conversation text of a job', () => {
  it.each([
    ['queued', {}, 'I’ve queued the coding work and will report the outcome here.'],
    ['running', { result: '  ' }, 'The coding work is running in its own Brivet checkout.'],
    ['cancelling', {}, 'Cancellation requested.'],
    ['failed', { result: 'Tests still fail.' }, 'Run failed.\n\nTests still fail.'],
    ['cancelled', {}, 'Run cancelled.'],
    ['interrupted', {}, 'Run interrupted.'],
    [
      'finished',
      { result: 'Fixed the flaky test.', checkout: '/home/avery/.brivet/checkouts/fix_flaky_*test' },
      'Patch ready for review.\n\nFixed the flaky test.\n\nReview checkout\n\n    /home/avery/.brivet/checkouts/fix_flaky_*test',
    ],
  ] as const)('%s', (status, fields, text) => {
    expect(chiefJobStatusMessage({ status, ...fields })).toBe(text);
  });

  it('reads a job as the queue reports it, refusing one with a status it does not know', () => {
    const job = {
      id: 'a'.repeat(20),
      attempt: 2,
      sourceId: 'm1',
      chiefId: 'brivet-chief',
      conversationId: 'c1',
      status: 'finished',
      result: null,
      checkout: '/tmp/x',
    };
    expect(readChiefJob(job)).toEqual({ ...job, result: undefined, checkout: '/tmp/x' });
    expect(() => readChiefJob({ ...job, status: 'toString' })).toThrow('The Workspace Code job has invalid fields.');
    expect(() => readChiefJob({ ...job, attempt: '2' })).toThrow('The Workspace Code job has invalid fields.');
  });
});
