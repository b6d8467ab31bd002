import { describe, expect, it, vi } from 'vitest';
import type { Conversation } from '../../areas/data/workspace/types';
import { brivet, conversation, snapshotWith } from '../testing/snapshotFixture';
import { createBrivetWithChief, type BrivetCreationPorts } from './brivetCreation';

const chief = brivet('brivet-chief-1', 'Chief of staff');
const withChief = snapshotWith({
  workspace: { id: 'workspace-1', name: 'Acme', tagline: '', chiefOfStaffId: chief.id },
  brivets: [chief],
});
const parent = conversation('dm-chief', 'dm', 'Chief of staff', { participantIds: ['human-avery', chief.id] });
const thread = conversation('dm-thread-1', 'dm', 'Create a brivet', {
  participantIds: parent.participantIds,
  parentConversationId: parent.id,
});

function ports(options: { started?: boolean; error?: string; propose?: boolean } = {}) {
  const session = {
    startBrivetSetup: vi.fn(async () => options.started ?? true),
    snapshot: () => (options.error === undefined ? {} : { error: options.error }),
  };
  const stored = { ...withChief, conversations: [parent, thread] };
  let opened = false;
  const creation = {
    localSnapshot: vi.fn(() => (opened ? stored : withChief)),
    openDirectMessage: vi.fn(async () => parent),
    createThread: vi.fn(async () => {
      opened = true;
      return thread;
    }),
    session: vi.fn(async () => session),
    ...(options.propose === false ? {} : { proposeSetup: vi.fn(() => ({ name: 'Athena', handle: 'athena' })) }),
  } satisfies BrivetCreationPorts;
  return { creation, session };
}

describe('creating a Brivet with the Chief of Staff', () => {
  it('needs an appointed Chief of Staff', async () => {
    const { creation } = ports();
    creation.localSnapshot.mockReturnValue(snapshotWith());
    const show = vi.fn();
    await expect(createBrivetWithChief(creation, show)).rejects.toThrow(
      'Appoint a Chief of Staff before creating a brivet.',
    );
    expect(creation.openDirectMessage).not.toHaveBeenCalled();
    expect(show).not.toHaveBeenCalled();
  });

  it('shows a "Create a brivet" thread of the chief’s direct message, then starts the setup with its whole context', async () => {
    const { creation, session } = ports();
    const shown: Conversation[] = [];
    await createBrivetWithChief(creation, (opened) => shown.push(opened));
    expect(creation.openDirectMessage).toHaveBeenCalledWith(chief.id, withChief);
    expect(creation.createThread).toHaveBeenCalledWith(parent.id, withChief, 'Create a brivet');
    expect(shown).toEqual([thread]);
    const [context, draft] = session.startBrivetSetup.mock.calls[0] as unknown as [
      { conversation: Conversation; conversations: Conversation[] },
      unknown,
    ];
    expect(context.conversation).toBe(thread);
    expect(context.conversations).toEqual([parent, thread]);
    expect(draft).toEqual({ name: 'Athena', handle: 'athena' });
  });

  it.each<[string | undefined, string]>([
    ['The Chief of Staff changed. Start a new setup thread.', 'The Chief of Staff changed. Start a new setup thread.'],
    [undefined, 'Could not start agent setup. Retry in the Chief of Staff conversation.'],
  ])(
    'fails with the session’s error, or a sentence of its own, when the setup does not start',
    async (error, sentence) => {
      const { creation } = ports({ started: false, error });
      const show = vi.fn();
      await expect(createBrivetWithChief(creation, show)).rejects.toThrow(sentence);
      expect(show).toHaveBeenCalledOnce();
    },
  );

  it('only opens the thread while no setup can be proposed', async () => {
    const { creation } = ports({ propose: false });
    const show = vi.fn();
    await createBrivetWithChief(creation, show);
    expect(show).toHaveBeenCalledWith(thread);
    expect(creation.session).not.toHaveBeenCalled();
  });
});
