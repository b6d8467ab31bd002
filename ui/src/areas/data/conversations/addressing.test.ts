import { describe, expect, it } from 'vitest';
import { isAddressedTo, isEventAddressed, otherAddressees } from './addressing';
import { createConversationEvent } from './events';
import { an, ana, anaDm, avery, brivet, brivets, general, message, mo, scope, zoe } from './testing/fixtures';
import type { LocalChatMessage } from '../journal/records';
import type { Conversation } from '../workspace/types';

const here = brivet('brivet-here', 'here', 'Here');
const project = brivet('brivet-project', 'project', 'Project');
const channel: Conversation = { ...general, participantIds: [...general.participantIds, here.id, project.id] };
const projectDm: Conversation = { ...anaDm, id: 'dm-project', participantIds: [avery.id, project.id] };

function eventOf(body: string, fields: Partial<LocalChatMessage> = {}, room = channel) {
  return createConversationEvent(scope, room, message({ conversationId: room.id, body, ...fields }));
}

describe('who a message addresses', () => {
  it.each([
    ['@ana, can you look?', ana, true],
    ['@ana, can you look?', an, false],
    ['hi @ANA!', ana, true],
    ['see mail@ana', ana, false],
    ['@ana-bot please', ana, false],
    ['@ana_ please', ana, false],
    ['@an', an, true],
    ['Ana, can you look?', ana, true],
    ['  ana , no', ana, false],
    ['Ana you there?', ana, true],
    ['Ana your turn', ana, true],
    ['Ana yours?', ana, false],
    ['Anathema, again', ana, false],
    ['@ζωή πες μου', zoe, true],
    ['@ΖΩΉ πες μου', zoe, true],
    ['Ζωή, πες μου', zoe, true],
    ['x@ζωή', zoe, false],
    ['@here what now', here, false],
    ['@project status', project, false],
    ['Project, status', project, false],
  ])('%j addresses %s: %s', (body, target, expected) => {
    expect(isAddressedTo(eventOf(body), target)).toBe(expected);
  });

  it('reads a name and comma only from a person at the top of a chain', () => {
    expect(isAddressedTo(eventOf('Ana, look', { eventDepth: 1 }), ana)).toBe(false);
    expect(isAddressedTo(eventOf('Ana, look', { role: 'assistant', senderId: an.id, status: 'complete' }), ana)).toBe(
      false,
    );
    expect(isAddressedTo(eventOf('@ana look', { eventDepth: 1 }), ana)).toBe(true);
  });

  it('addresses the other member of a direct conversation with every message, even a Brivet named project', () => {
    const event = eventOf('status?', {}, projectDm);
    expect(isAddressedTo(event, project)).toBe(true);
    expect(
      isAddressedTo(
        eventOf('done', { senderId: project.id, role: 'assistant', status: 'complete' }, projectDm),
        project,
      ),
    ).toBe(false);
  });

  it('addresses nobody outside the conversation', () => {
    const event = eventOf('@ana look', {}, { ...general, participantIds: [avery.id, an.id] });
    expect(isAddressedTo(event, ana)).toBe(false);
  });

  it('counts @here for members who are online or working', () => {
    const event = eventOf('@here standup in five');
    expect(brivets.filter((member) => isEventAddressed(event, member)).map((member) => member.handle)).toEqual([
      'chief-of-staff',
      'ana',
      'an',
      'ζωή',
    ]);
    expect(isEventAddressed(event, mo)).toBe(false);
    expect(isEventAddressed(eventOf('@here again', { eventDepth: 1 }), ana)).toBe(false);
  });

  it('names the other Brivets a message speaks to', () => {
    expect(otherAddressees(eventOf('@an and @ζωή, please'), ana, brivets).map((other) => other.id)).toEqual([
      an.id,
      zoe.id,
    ]);
  });
});
