import { describe, expect, it } from 'vitest';
import { chiefDm, ownerMessage, snapshotFixture } from '../../../areas/behaviour/cli/testing/fakeCli';
import { encodeSetupQuestion } from '../../../areas/behaviour/engine/setupQuestion';
import { brivet, chief } from '../../../areas/data/conversations/testing/fixtures';
import type { LocalChatMessage } from '../../../areas/data/journal/records';
import { CREATOR_OPENING_MESSAGE } from '../../../areas/behaviour/engine/brivetSetup';
import { chatScope } from '../../../areas/data/workspace/scope';
import type { Conversation } from '../../../areas/data/workspace/types';
import { activeSetupCard } from './activeSetupCard';
import {
  canCreate,
  createdElsewhereRefusal,
  creatorConfiguration,
  creatorFormErrors,
  creatorFormOf,
  formManagerOptions,
  formRoleOptions,
  withFormRole,
  withFormTools,
} from './creatorForm';
import { setupAnchor } from './setupAnchor';

const thread: Conversation = { ...chiefDm, id: 'thread-1', parentConversationId: chiefDm.id };
const snapshot = snapshotFixture({ conversations: [...snapshotFixture().conversations, thread] });
const scope = chatScope(snapshot);

const collected = {
  name: 'Iris',
  handle: 'iris',
  soul: 'gpt-5',
  brain: 'codex',
  brainModel: 'gpt-5-codex',
  systemPrompt: 'Research the market.',
  managerId: chief.id,
  usagePolicy: { maxEvents: 10, rule: 'true' },
  runtimePrompt: 'Be brief.',
  fallbackModels: ['claude'],
};

describe('the Brivet Creator form', () => {
  it.each([
    [{ handle: 'here' }, '@here is reserved for channel mentions. Choose another handle.'],
    [{ handle: 'ana' }, '@ana is already taken. Choose another handle.'],
    [{ name: 'Project' }, 'Project is reserved for project references. Choose another name.'],
    [
      { roleId: 'chief-of-staff' },
      'Chief of Staff is an existing appointment. Choose another role to create a brivet.',
    ],
    [
      { title: ' chief OF staff ' },
      'Chief of Staff is an existing appointment. Choose another role to create a brivet.',
    ],
    [{ timeout: '1500' }, 'Enter a model timeout from 1,000 to 180,000 milliseconds, in steps of 1,000.'],
  ])('with %o shows the sentence that holds creation back', (change, sentence) => {
    const form = { ...creatorFormOf(collected), ...change };
    const errors = creatorFormErrors(form, snapshot, scope);
    expect(errors).toEqual([sentence]);
    expect(canCreate(form, errors)).toBe(false);
  });

  it('refuses when the workspace no longer matches the scope it was opened in', () => {
    const form = creatorFormOf(collected);
    expect(creatorFormErrors(form, snapshot, { ...scope, workspaceId: 'elsewhere' })).toEqual([
      'The workspace changed. Reopen Brivet Creator from the current conversation.',
    ]);
  });

  it('needs a name, handle, soul and instructions before it can create', () => {
    const form = creatorFormOf(collected);
    expect(canCreate(form, [])).toBe(true);
    for (const field of ['name', 'handle', 'soul', 'systemPrompt'] as const) {
      expect(canCreate({ ...form, [field]: ' ' }, [])).toBe(false);
    }
  });

  it('saves the form’s fields over the collected settings it has no field for', () => {
    const form = {
      ...creatorFormOf(collected),
      limits: { ...creatorFormOf(collected).limits, maxTokensPerHour: '5000' },
      timeout: '60000',
      woke: false,
    };
    expect(creatorConfiguration(form)).toMatchObject({
      name: 'Iris',
      handle: 'iris',
      runtimePrompt: 'Be brief.',
      brainModel: 'gpt-5-codex',
      managerId: chief.id,
      fallbackModels: ['claude'],
      modelTimeoutMs: 60_000,
      woke: false,
      usagePolicy: { rule: 'true', maxEvents: 10, maxTokensPerHour: 5000 },
    });
    // A cleared limit is unlimited again; the collected rule stays.
    const cleared = { ...form, limits: { ...form.limits, maxEvents: '' } };
    expect(creatorConfiguration(cleared).usagePolicy).toEqual({ rule: 'true', maxTokensPerHour: 5000 });
  });

  it('keeps only the non-empty trimmed lines of edited fallbacks, and leaves a default manager to the save', () => {
    const form = { ...creatorFormOf(collected), fallbackText: ' a \n\n b ', fallbackEdited: true, managerId: '' };
    const configuration = creatorConfiguration(form);
    expect(configuration.fallbackModels).toEqual(['a', 'b']);
    expect(configuration).not.toHaveProperty('managerId');
  });

  it('moves the Brivet to the tools list when tools change', () => {
    const form = withFormTools(creatorFormOf(collected), [{ tool: 'claude' }]);
    const configuration = creatorConfiguration(form);
    expect(configuration.brain).toBe('none');
    expect(configuration).not.toHaveProperty('brainModel');
    expect(configuration.tools).toEqual([{ tool: 'claude' }]);
  });

  it('replaces the title with a role’s only when it was empty or the previous role’s', () => {
    const empty = { ...creatorFormOf(collected), title: '' };
    const influencer = withFormRole(empty, 'influencer');
    expect(influencer.title).toBe('Influencer');
    expect(withFormRole(influencer, 'creative-director').title).toBe('Creative Director');
    expect(withFormRole({ ...influencer, title: 'Voice of the brand' }, 'creative-director').title).toBe(
      'Voice of the brand',
    );
  });

  it('lists an unlisted current role and an unavailable manager as extra choices', () => {
    expect(formRoleOptions('chief-of-staff').slice(0, 2)).toEqual([
      { id: '', title: 'Custom role' },
      { id: 'chief-of-staff', title: 'Chief of Staff' },
    ]);
    expect(formRoleOptions('').filter((role) => role.id === 'chief-of-staff')).toEqual([]);
    const managers = formManagerOptions(snapshot, 'brivet-gone');
    expect(managers[1]).toEqual({ id: snapshot.me.id, label: `${snapshot.me.displayName} (you)` });
    expect(managers.at(-1)).toEqual({ id: 'brivet-gone', label: 'brivet-gone (unavailable)' });
  });

  it('refuses a second creation in a thread that created another Brivet, but lets its own request replay', () => {
    const request = ownerMessage({ id: 'm1', conversationId: thread.id });
    const byChief = brivet('brivet-request-m1', 'iris', 'Iris');
    expect(createdElsewhereRefusal(snapshotFixture({ brivets: [byChief] }), [request], thread.id)).toBe(
      'Iris (@iris) has already been created in this thread. Open its Brivet detail page to edit it.',
    );
    const byForm = brivet('brivet-request-creator-thread-1', 'iris', 'Iris');
    expect(createdElsewhereRefusal(snapshotFixture({ brivets: [byForm] }), [request], thread.id)).toBeUndefined();
  });
});

describe('where the setup actions hang', () => {
  const opening = ownerMessage({ id: 'open', conversationId: thread.id, body: CREATOR_OPENING_MESSAGE });
  const chiefSays = (id: string, body: string): LocalChatMessage => ({
    id,
    conversationId: thread.id,
    senderId: chief.id,
    role: 'assistant',
    status: 'complete',
    createdAt: '',
    body,
  });
  const anchorOf = (messages: LocalChatMessage[], current = snapshot) =>
    setupAnchor(thread, messages, current, activeSetupCard(messages, chief.id, current.me.id))?.id;
  const question = chiefSays('q', encodeSetupQuestion({ body: 'Which name?', widget: { kind: 'question' } }));

  it('is the chief’s latest complete message of a creator thread until the owner replies', () => {
    expect(anchorOf([opening, chiefSays('plain', 'Tell me more.')])).toBe('plain');
    expect(anchorOf([opening, question])).toBe('q');
    expect(anchorOf([opening, question, ownerMessage({ conversationId: thread.id })])).toBeUndefined();
    expect(anchorOf([opening, { ...chiefSays('working', 'Tell'), status: 'working' }])).toBeUndefined();
  });

  it('is a setup question anywhere, but a plain chief message only in a creator thread', () => {
    expect(anchorOf([chiefSays('plain', 'Tell me more.')])).toBeUndefined();
    expect(anchorOf([question])).toBe('q');
  });

  it('is gone once the thread has created its Brivet, and never an avatar question', () => {
    const created = snapshotFixture({
      conversations: snapshot.conversations,
      brivets: [...snapshot.brivets, brivet('brivet-request-creator-thread-1', 'iris', 'Iris')],
    });
    expect(anchorOf([opening, question], created)).toBeUndefined();
    const avatar = chiefSays(
      'avatar',
      encodeSetupQuestion({ body: 'Avatar?', widget: { kind: 'avatar', brivetId: 'brivet-ana' } }),
    );
    expect(anchorOf([opening, avatar])).toBeUndefined();
  });
});
