import { describe, expect, it } from 'vitest';
import { snapshotFixture, ownerMessage } from '../../../areas/behaviour/cli/testing/fakeCli';
import { DEFAULT_ROLE_PROMPT } from '../../../areas/behaviour/brivet/creatorDefaults';
import { encodeSetupQuestion } from '../../../areas/behaviour/engine/setupQuestion';
import { chief } from '../../../areas/data/conversations/testing/fixtures';
import type { LocalChatMessage } from '../../../areas/data/journal/records';
import { activeSetupCard } from './activeSetupCard';
import { confirmationMessage, namerProblem, namerSummary, withRole, type NamerDraft } from './setupNamer';

const snapshot = snapshotFixture();
const draft: NamerDraft = {
  name: 'Iris',
  handle: 'iris',
  roleId: null,
  title: 'General assistant',
  responsibilities: 'Help.',
};

describe('the proposed-setup card', () => {
  it.each([
    [{ handle: 'here' }, '@here is reserved for channel mentions. Choose another handle.'],
    [{ handle: 'ana' }, '@ana is already taken. Choose another handle.'],
    [{ roleId: 'chief-of-staff' }, 'Choose a role other than the existing Chief of Staff appointment.'],
    [{ name: ' ' }, 'Enter a name to continue.'],
    [{ responsibilities: '' }, 'Describe the responsibilities to continue.'],
    [{}, undefined],
  ])('with %o refuses to confirm: %s', (change, sentence) => {
    expect(namerProblem({ ...draft, ...change }, 'gpt-5', snapshot)).toBe(sentence);
  });

  it('needs a soul', () => {
    expect(namerProblem(draft, '', snapshot)).toBe('Choose a soul in Brivet Creator.');
  });

  it('sends the confirmation with the role only when one is set', () => {
    expect(confirmationMessage({ ...draft, title: '' })).toBe(
      'Create **Iris** (@iris) as a general assistant. Responsibilities: Help.\n\nKeep the other proposed settings.',
    );
    expect(confirmationMessage(withRole(draft, 'influencer', {}))).toMatch(
      /^Create \*\*Iris\*\* \(@iris\) as Influencer \(role: influencer\)\. Responsibilities: Develop/,
    );
  });

  it('restores the draft’s own responsibilities for a general assistant, else the default prompt', () => {
    expect(withRole(draft, null, { systemPrompt: 'Own words.' }).responsibilities).toBe('Own words.');
    expect(withRole(draft, null, { roleId: 'influencer', systemPrompt: 'Role words.' }).responsibilities).toBe(
      DEFAULT_ROLE_PROMPT,
    );
  });

  it('lists the other settings', () => {
    const summary = namerSummary(
      {
        managerId: chief.id,
        soul: 'cli:codex',
        tools: [{ tool: 'claude', model: 'm1', allowModelSelection: true }, { tool: 'codex' }],
        autonomy: 'act',
        extroversion: 250,
        channelIds: ['c'],
      },
      snapshot,
      (id) => (id === 'm1' ? 'Model One' : undefined),
    );
    expect(summary).toEqual([
      ['Reports to', 'Chief of staff'],
      ['Soul', 'Codex CLI'],
      ['Tools', 'Claude · Model One · Chooses models per task; Codex · Provider default'],
      ['Autonomy', 'Act within granted permissions'],
      ['Participation', 'Extroversion 100/100 · Contention 0/100 · 50 recent messages'],
      ['Assignments', '1 channel · 0 projects'],
    ]);
  });
});

describe('the open setup card', () => {
  const card = (id: string, kind: 'namer' | 'roles', extra: Partial<LocalChatMessage> = {}): LocalChatMessage => ({
    id,
    conversationId: 'thread',
    senderId: chief.id,
    role: 'assistant',
    status: 'complete',
    createdAt: '',
    body: encodeSetupQuestion({ body: 'Q', widget: { kind }, draft: { name: 'Iris' } }),
    ...extra,
  });

  it.each([
    ['the latest card', [card('c1', 'roles')], 'c1'],
    ['nothing once the owner answered', [card('c1', 'roles'), ownerMessage()], undefined],
    ['nothing under a later plain reply', [card('c1', 'roles'), card('c2', 'roles', { body: 'Done.' })], undefined],
    ['nothing for a working card', [card('c1', 'roles', { status: 'working' })], undefined],
  ])('shows %s', (_, messages, id) => {
    expect(activeSetupCard(messages, chief.id, 'human-avery')?.message.id).toBe(id);
  });

  it('gives a namer card its draft only when the draft can be carried over', () => {
    expect(activeSetupCard([card('c1', 'namer')], chief.id, 'human-avery')?.namerDraft).toEqual({ name: 'Iris' });
    const bad = card('c1', 'namer', {
      body: encodeSetupQuestion({ body: 'Q', widget: { kind: 'namer' }, draft: { secret: 1 } }),
    });
    expect(activeSetupCard([bad], chief.id, 'human-avery')?.namerDraft).toBeUndefined();
  });
});
