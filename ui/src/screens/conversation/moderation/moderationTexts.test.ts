import { describe, expect, it } from 'vitest';
import { approvalPromptView, zeusRequestView } from './moderationTexts';

describe('the deletion approval prompt', () => {
  const general = { channel: true, name: 'general' };
  it.each([
    [
      { count: 1, all: true },
      'Ana',
      general,
      'Clear earlier messages?',
      'Ana requested deletion of all 1 earlier message in #general.',
      'Delete 1 message',
    ],
    [
      { count: 12, all: false },
      'Ana',
      general,
      'Delete messages?',
      'Ana requested deletion of 12 earlier messages in #general.',
      'Delete 12 messages',
    ],
    [
      { count: 10, all: false },
      undefined,
      { channel: false, name: 'Launch room' },
      'Delete messages?',
      'A Brivet requested deletion of 10 earlier messages in Launch room.',
      'Delete 10 messages',
    ],
  ])('asks about %o from %s', (fields, name, place, title, question, approve) => {
    expect(approvalPromptView({ id: 'c', actorId: 'a', ...fields }, name, place, false)).toEqual({
      title,
      question,
      approve,
      busy: false,
    });
  });

  it('offers Zeus mode when told to, and carries the error of a failed attempt', () => {
    const card = { id: 'c', actorId: 'a', count: 10, all: false, enablingZeus: false, error: 'No.' };
    expect(approvalPromptView(card, 'Ana', general, true)).toMatchObject({
      zeus: {
        note: 'Zeus mode stays enabled for Ana and unlocks Brivet CLI commands within its existing permissions, including future bulk deletions without confirmation.',
        action: 'Enable Zeus for Ana and continue',
      },
      busy: false,
      error: 'No.',
    });
    const enabling = approvalPromptView({ ...card, enablingZeus: true }, 'Ana', general, false);
    expect(enabling.zeus).toBeUndefined();
    expect(enabling.busy).toBe(true);
  });
});

describe('the Zeus request card', () => {
  it.each([
    ['enabled', false, true, { kind: 'answered', text: 'Approved' }],
    ['declined', false, true, { kind: 'answered', text: 'Declined' }],
    ['pending', true, true, { kind: 'answered', text: 'Zeus mode is already on.' }],
    ['pending', false, false, { kind: 'waiting' }],
    ['saving', false, true, { kind: 'answerable', saving: true }],
  ] as const)('shows a %s request (already on: %s, manager: %s)', (status, alreadyOn, manages, view) => {
    expect(zeusRequestView({ brivetId: 'a', status }, alreadyOn, manages)).toEqual(view);
  });
});
