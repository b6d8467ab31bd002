import { describe, expect, it } from 'vitest';
import { approvalPromptView, zeusRequestView } from './moderationTexts';

describe('the deletion approval prompt', () => {
  it.each([
    [
      { count: 1, all: true },
      'Ana wants to delete all earlier messages (1 message). Deleted messages cannot be restored.',
    ],
    [
      { count: 12, all: false },
      'Ana wants to delete 12 messages before your request. Deleted messages cannot be restored.',
    ],
  ])('asks about %o', (fields, question) => {
    expect(approvalPromptView({ id: 'c', actorId: 'a', ...fields }, 'Ana', false).question).toBe(question);
  });

  it('offers Zeus mode only to a manager, and carries the error of a failed attempt', () => {
    const card = { id: 'c', actorId: 'a', count: 10, all: false, enablingZeus: false, error: 'No.' };
    expect(approvalPromptView(card, 'Ana', true)).toMatchObject({ offersZeus: true, busy: false, error: 'No.' });
    expect(approvalPromptView({ ...card, enablingZeus: true }, 'Ana', false)).toMatchObject({
      offersZeus: false,
      busy: true,
    });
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
