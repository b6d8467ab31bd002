import { beforeEach, describe, expect, it, vi } from 'vitest';
import type { ReplyTurnInput } from './replyTurn';
import { runReplyTurn } from './turnRun';

// Every step of the turn is replaced by a recorder: the driver alone decides the order.
const steps = vi.hoisted(() => {
  const calls: string[] = [];
  const answers: Record<string, unknown> = {};
  const step =
    (name: string) =>
    async (...args: unknown[]) => {
      calls.push(name);
      const answer = answers[name];
      if (answer instanceof Error) throw answer;
      return typeof answer === 'function' ? (answer as (...a: unknown[]) => unknown)(...args) : answer;
    };
  return { calls, answers, step };
});

vi.mock('./turnStart', () => ({
  startTurn: (input: unknown) => {
    steps.calls.push('start');
    return steps.answers.start ?? input;
  },
}));
vi.mock('./turnPreparation', () => ({ prepareTurn: steps.step('prepare') }));
vi.mock('./modelStep', () => ({ firstModelStep: steps.step('first model step') }));
vi.mock('./actionLoop', () => ({ runActionLoop: steps.step('action loop') }));
vi.mock('./turnDecision', () => ({ decideTurnReply: steps.step('decision') }));
vi.mock('./turnEnding', () => ({
  endTurnWithDecision: steps.step('ending'),
  endWithDiscussionFlag: steps.step('discussion flag'),
}));
vi.mock('./turnFailure', () => ({ failTurn: steps.step('failure') }));
vi.mock('./runtimeRecovery', () => ({ recoverFailedTurn: steps.step('recovery') }));

const failed = new Error('The model is unavailable.');
const prompt = [{ role: 'system', content: 'You are Ana.' }];
const availability = { discussionStart: false };
const prepared = {
  invitation: { availability, directlyAddressed: true, historyUpToEvent: [] },
  messages: prompt,
  behaviorNodes: [],
  usesDefaultTemplate: true,
};
const answer = { kind: 'answer', text: 'On track.' };

let patched: unknown[];

beforeEach(() => {
  steps.calls.length = 0;
  patched = [];
  const turn = { session: { patchState: (patch: unknown) => patched.push(patch) } };
  const remoteRuns = { release: () => steps.calls.push('release') };
  for (const key of Object.keys(steps.answers)) delete steps.answers[key];
  Object.assign(steps.answers, {
    start: { turn, remoteRuns },
    prepare: prepared,
    'first model step': answer,
    'action loop': { ended: false, text: 'On track.' },
    decision: { kind: 'post', posted: 'reply', text: 'On track.' },
    failure: { recover: true },
  });
});

describe('the reply turn driver', () => {
  it.each([
    {
      name: 'a posted reply',
      answers: {},
      order: ['start', 'prepare', 'first model step', 'action loop', 'decision', 'ending', 'release'],
    },
    {
      name: 'a first answer that flags the event',
      answers: { 'first model step': { kind: 'flag', severity: 2 } },
      order: ['start', 'prepare', 'first model step', 'discussion flag', 'release'],
    },
    {
      name: 'an action loop that ended the turn itself',
      answers: { 'action loop': { ended: true } },
      order: ['start', 'prepare', 'first model step', 'action loop', 'release'],
    },
    {
      name: 'a failure that asks for recovery',
      answers: { 'first model step': failed },
      order: ['start', 'prepare', 'first model step', 'failure', 'recovery', 'release'],
    },
    {
      name: 'a failure that leaves recovery out',
      answers: { decision: failed, failure: { recover: false } },
      order: ['start', 'prepare', 'first model step', 'action loop', 'decision', 'failure', 'release'],
    },
  ])('calls each step once, in order, for $name', async ({ answers, order }) => {
    Object.assign(steps.answers, answers);
    await runReplyTurn({} as ReplyTurnInput);
    expect(steps.calls).toEqual(order);
  });

  it('hands each step what the one before it returned', async () => {
    const seen: Record<string, unknown[]> = {};
    for (const name of ['first model step', 'action loop', 'decision', 'ending']) {
      const given = steps.answers[name];
      steps.answers[name] = (...args: unknown[]) => ((seen[name] = args), given);
    }
    await runReplyTurn({} as ReplyTurnInput);

    const turn = (steps.answers.start as { turn: unknown }).turn;
    expect(seen['first model step']).toEqual([turn, prepared]);
    const [setup, first] = seen['action loop'] as [{ messages: unknown[]; turn: unknown }, unknown];
    expect(first).toBe(answer);
    expect(setup).toMatchObject({ turn, availability, directlyAddressed: true, usesDefaultTemplate: true });
    // The loop appends to its own list: the first request keeps the prompt it was sent.
    expect(setup.messages).toEqual(prompt);
    expect(setup.messages).not.toBe(prompt);
    const [, , messages, loop] = seen.decision as unknown[];
    expect(messages).toBe(setup.messages);
    expect(loop).toEqual({ ended: false, text: 'On track.' });
    expect(seen.ending).toEqual([turn, { kind: 'post', posted: 'reply', text: 'On track.' }]);
  });

  it('runs recovery with the failure, and asks for model setup only after it', async () => {
    const request = { messageId: 'reply-1', model: 'gpt-5' };
    const received: unknown[] = [];
    steps.answers['first model step'] = failed;
    steps.answers.failure = (_turn: unknown, error: unknown) => (
      received.push(error),
      { recover: true, modelSetupRequest: request }
    );
    steps.answers.recovery = (_turn: unknown, error: unknown) => {
      received.push(error);
      expect(patched).toEqual([]);
    };
    await runReplyTurn({} as ReplyTurnInput);

    expect(received).toEqual([failed, failed]);
    expect(patched).toEqual([{ modelSetupRequest: request }]);
    expect(steps.calls.at(-1)).toBe('release');
  });
});
