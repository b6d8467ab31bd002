import { describe, expect, it } from 'vitest';
import { installFakeHost } from '../../../native/testing/fakeHost';
import { answerCliRequest, cliAnswer, listenForCliRequests } from './listener';

describe('answering the command socket', () => {
  it.each([
    [
      { status: 'fulfilled', value: { a: 1 } },
      { ok: true, result: { a: 1 } },
    ],
    [
      { status: 'fulfilled', value: undefined },
      { ok: true, result: null },
    ],
    [
      { status: 'rejected', reason: new Error('Unknown Brivet command.') },
      { ok: false, error: 'Unknown Brivet command.' },
    ],
    [
      { status: 'rejected', reason: 'plain text' },
      { ok: false, error: 'plain text' },
    ],
  ] as const)('turns %o into its answer', (outcome, answer) => {
    expect(cliAnswer(outcome as PromiseSettledResult<unknown>)).toEqual(answer);
  });

  it('answers a later request while an earlier one still runs', async () => {
    const host = installFakeHost({ brivet_cli_listen: () => null, brivet_cli_reply: () => null });
    let release!: (value: unknown) => void;
    const slow = new Promise((resolve) => (release = resolve));
    await listenForCliRequests((request) =>
      (request as { command: string }).command === 'slow' ? slow : Promise.resolve('quick'),
    );
    const [listen] = host.callsOf('brivet_cli_listen') as { onRequest: unknown }[];
    expect(listen?.onRequest).toBeDefined();
    const done = Promise.all([
      answerCliRequest(() => slow, { id: 1, request: { command: 'slow' } }),
      answerCliRequest(() => Promise.resolve('quick'), { id: 2, request: { command: 'fast' } }),
    ]);
    await new Promise((resolve) => setTimeout(resolve, 0));
    expect(host.callsOf('brivet_cli_reply')).toEqual([{ id: 2, reply: { ok: true, result: 'quick' } }]);
    release('slow');
    await done;
    expect(host.callsOf('brivet_cli_reply')).toEqual([
      { id: 2, reply: { ok: true, result: 'quick' } },
      { id: 1, reply: { ok: true, result: 'slow' } },
    ]);
  });
});
