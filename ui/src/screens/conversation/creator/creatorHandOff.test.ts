import { describe, expect, it } from 'vitest';
import type { LocalChatMessage } from '../../../areas/data/journal/records';
import { createdButFailed, handOffStart, INTERVIEW_CHANGED, QUESTION_GONE, staleHandOff } from './creatorHandOff';

const message = (id: string, fields: Partial<LocalChatMessage> = {}): LocalChatMessage => ({
  id,
  conversationId: 'thread',
  senderId: 'chief',
  body: id,
  createdAt: '2026-01-01T00:00:00.000Z',
  status: 'complete',
  role: 'assistant',
  ...fields,
});

describe('the creator hand-off', () => {
  const asked = message('ask', { senderId: 'owner', role: 'user', status: 'sent' });
  const question = message('question');
  const start = handOffStart([asked, question], 'owner', 'question');

  it('holds while the interview stands as it was, and says what changed otherwise', () => {
    const cases: [string, LocalChatMessage[], string | undefined][] = [
      ['nothing changed', [asked, question], undefined],
      ['the chief added a reply', [asked, question, message('more')], undefined],
      [
        'the owner answered meanwhile',
        [asked, question, message('answer', { senderId: 'owner', role: 'user' })],
        INTERVIEW_CHANGED,
      ],
      ['the owner’s message was deleted', [{ ...asked, deleted: true }, question], INTERVIEW_CHANGED],
      ['the question was deleted', [asked, { ...question, deleted: true }], QUESTION_GONE],
      ['the question is gone', [asked], QUESTION_GONE],
    ];
    for (const [what, messages, refusal] of cases) expect(staleHandOff(start, messages, 'owner'), what).toBe(refusal);
  });

  it('names the saved Brivet first when a step after its save fails', () => {
    expect(
      createdButFailed({ displayName: 'Nova Reed', handle: 'nova' }, new Error('Local chat storage: full')).message,
    ).toBe('Created Nova Reed (@nova). Local chat storage: full');
  });
});
