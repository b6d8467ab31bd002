import { describe, expect, it } from 'vitest';
import { CREATOR_OPENING_MESSAGE } from '../../../areas/behaviour/engine/brivetSetup';
import { DEFAULT_ROLE_PROMPT } from '../../../areas/behaviour/brivet/creatorDefaults';
import { encodeSetupQuestion } from '../../../areas/behaviour/engine/setupQuestion';
import { avery, chief, ana } from '../../../areas/data/conversations/testing/fixtures';
import { DEFAULT_BRIVET_NAMES } from '../../../areas/data/workspace/names';
import type { Conversation } from '../../../areas/data/workspace/types';
import { snapshotFixture, ownerMessage, chiefDm } from '../../../areas/behaviour/cli/testing/fakeCli';
import { validateCollectedDetails } from '../../../areas/behaviour/brivet/collectedDetails';
import { CREATOR_EXTRACTION_PROMPT } from '../../../areas/behaviour/brivet/creatorTexts';
import { avatarQuestionIndex, creatorThreadBrivet, isCreatorRequestId, isCreatorThread } from './creatorThread';
import { proposeBrivetName } from '../../../areas/behaviour/brivet/nameProposal';

const thread: Conversation = { ...chiefDm, id: 'thread-1', parentConversationId: chiefDm.id, name: 'Create a brivet' };

describe('the name proposal', () => {
  it('proposes an unused pool name with its handle and the creator defaults', () => {
    const proposal = proposeBrivetName(snapshotFixture());
    expect(DEFAULT_BRIVET_NAMES).toContain(proposal.name);
    expect(proposal).toMatchObject({
      roleId: null,
      title: 'General assistant',
      brain: 'none',
      soul: chief.soul,
      managerId: chief.id,
      systemPrompt: DEFAULT_ROLE_PROMPT,
      handle: (proposal.name as string).toLowerCase().replace(/[^a-z0-9-]/g, ''),
    });
  });

  it('falls back to the smallest free "Brivet N" when people and Brivets hold every pool name', () => {
    const people = [...DEFAULT_BRIVET_NAMES, 'brivet 1 '].map((displayName, index) => ({
      ...avery,
      id: `person-${index}`,
      displayName: index % 2 === 0 ? displayName.toUpperCase() : displayName,
    }));
    expect(proposeBrivetName(snapshotFixture({ participants: people })).name).toBe('Brivet 2');
  });
});

describe('collected details', () => {
  const cases: { name: string; value: unknown; sentence: string }[] = [
    { name: 'a list', value: [], sentence: 'The collected agent details must be an object.' },
    { name: 'an identity key', value: { id: 'x' }, sentence: 'Unknown or protected collected agent field.' },
    {
      name: 'a display name key',
      value: { displayName: 'x' },
      sentence: 'Unknown or protected collected agent field.',
    },
    { name: 'a padded manager', value: { managerId: ' m' }, sentence: 'Invalid collected manager ID.' },
    {
      name: 'repeated channels',
      value: { channelIds: ['a', 'a'] },
      sentence: 'Invalid collected channelIds. Use distinct workspace IDs.',
    },
    {
      name: 'a blank project',
      value: { projectIds: [''] },
      sentence: 'Invalid collected projectIds. Use distinct workspace IDs.',
    },
    { name: 'a bad workflow', value: { workflow: 1 }, sentence: 'Invalid workflow.' },
  ];
  it.each(cases)('refuses $name', ({ value, sentence }) => {
    expect(() => validateCollectedDetails(value)).toThrow(sentence);
  });

  it('returns the name under its own key, with the assignments copied', () => {
    const channelIds = ['channel-general'];
    const details = validateCollectedDetails({ name: 'Iris', channelIds, managerId: chief.id, extroversion: 20 });
    expect(details).toEqual({ name: 'Iris', channelIds, managerId: chief.id, extroversion: 20 });
    expect(details.channelIds).not.toBe(channelIds);
  });
});

describe('the extraction prompt', () => {
  it('names every collectible field once, in order', () => {
    expect(CREATOR_EXTRACTION_PROMPT).toContain(
      'Allowed fields: name, handle, roleId, title, autonomy, canPassThroughBrainResults, managerId, channelIds, projectIds, brain, brainModel, tools, soul, fallbackModels, modelTimeoutMs, errorStrategy, systemPrompt, runtimePrompt, runtimeInstructionsDisabled, woke, visionModel, imageModel, videoModel, audioModel, voice, extroversion, contention, contextMessages, usagePolicy, workflow. This is',
    );
  });
});

describe('creator threads', () => {
  const opening = (body: string, extra = {}) => ownerMessage({ conversationId: thread.id, body, ...extra });

  it.each([
    [CREATOR_OPENING_MESSAGE, thread, true],
    ["  Let's create a new agent ", thread, true],
    ["Let's create a new brivet", thread, true],
    ["Let's create a new Brivet", thread, false],
    [CREATOR_OPENING_MESSAGE, chiefDm, false],
  ])('reads %j in %o as a creator thread: %s', (body, conversation, expected) => {
    expect(isCreatorThread(conversation, [opening(body)], chief.id, avery.id)).toBe(expected);
  });

  it('does not count a deleted opening message', () => {
    expect(isCreatorThread(thread, [opening(CREATOR_OPENING_MESSAGE, { deleted: true })], chief.id, avery.id)).toBe(
      false,
    );
  });

  it.each([
    ['brivet-request-m1', true],
    ['brivet-request-m1-retry_2', true],
    ['brivet-request-m1-', false],
    ['brivet-request-m1-a b', false],
    [`brivet-request-m1-${'x'.repeat(81)}`, false],
    ['brivet-request-m10', false],
  ])('takes %s as created by message m1: %s', (id, expected) => {
    expect(isCreatorRequestId(id, 'm1')).toBe(expected);
  });

  it('finds the Brivet the thread created, and the chief’s avatar question for it', () => {
    const request = ownerMessage({ id: 'm1', conversationId: thread.id });
    const created = { ...ana, id: 'brivet-request-m1-a' };
    const snapshot = snapshotFixture({ brivets: [...snapshotFixture().brivets, created] });
    const question = {
      id: 'q',
      conversationId: thread.id,
      senderId: chief.id,
      role: 'assistant' as const,
      status: 'complete' as const,
      createdAt: '',
      body: encodeSetupQuestion({ body: 'Avatar?', widget: { kind: 'avatar', brivetId: created.id } }),
    };
    const messages = [request, question];
    expect(creatorThreadBrivet(snapshot, messages, thread.id)?.id).toBe(created.id);
    expect(creatorThreadBrivet(snapshot, [{ ...request, eventDepth: 1 }], thread.id)).toBeUndefined();
    expect(avatarQuestionIndex(snapshot, messages, thread.id, created)).toBe(1);
    expect(avatarQuestionIndex(snapshotFixture(), messages, thread.id, created)).toBe(-1);
  });
});
