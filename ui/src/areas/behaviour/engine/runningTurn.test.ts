import { describe, expect, it } from 'vitest';
import { ana, context, message } from '../../data/conversations/testing/fixtures';
import type { LocalChatMessage } from '../../data/journal/records';
import type { ReplyTurnInput, TurnSession } from './dependencies';
import { RunningTurn } from './runningTurn';

/** A turn over a session that shows into `shown` and saves through `save`. */
function turnOver(shown: LocalChatMessage[], save: TurnSession['save'], reply: LocalChatMessage) {
  const session: Partial<TurnSession> = {
    state: () => ({ messages: [...shown] }) as ReturnType<TurnSession['state']>,
    show: (next) => {
      const index = shown.findIndex((message) => message.id === next.id);
      if (index === -1) shown.push(next);
      else shown[index] = next;
    },
    remove: (id) => {
      const index = shown.findIndex((message) => message.id === id);
      if (index !== -1) shown.splice(index, 1);
    },
    save,
  };
  const input = {
    dependencies: {},
    session,
    delivery: { brivet: ana, event: { type: 'channel.message', depth: 0 } },
    signal: new AbortController().signal,
  } as unknown as ReplyTurnInput;
  return new RunningTurn({ input, context: context(), reply });
}

const working = message({ id: 'reply-1', senderId: ana.id, role: 'assistant', body: '', status: 'working' });
const full = new Error('Local chat storage: the disk is full.');

describe('showing a turn’s reply', () => {
  it('shows the working reply before its save has answered, and counts it shown once saved', async () => {
    const shown: LocalChatMessage[] = [];
    let answer = () => {};
    const turn = turnOver(shown, () => new Promise<void>((resolve) => (answer = resolve)), working);
    const showing = turn.showReply();
    expect(shown).toEqual([working]);
    expect(turn.shown).toBe(false);
    answer();
    await showing;
    expect(turn.shown).toBe(true);
  });

  it.each([
    ['takes a new reply off the screen', [], []],
    [
      'puts back the copy shown before under the same id',
      [{ ...working, status: 'failed', body: 'Earlier attempt.' }],
      [{ ...working, status: 'failed', body: 'Earlier attempt.' }],
    ],
  ] as [string, LocalChatMessage[], LocalChatMessage[]][])('when the save fails, %s', async (_, before, after) => {
    const shown = [...before];
    const turn = turnOver(shown, () => Promise.reject(full), working);
    await expect(turn.showReply()).rejects.toBe(full);
    expect(shown).toEqual(after);
    expect(turn.shown).toBe(false);
    expect(turn.saveFailure).toEqual({ cause: full });
  });
});
