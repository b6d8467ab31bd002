import { describe, expect, it } from 'vitest';
import { projectMentionOptions } from '../../areas/data/workspace/mentionTriggers';
import { suggestionToken } from './composer/suggestions';
import { mentionKey, referencesByKey } from '../../areas/data/messages/mentionPattern';
import { conversationReferences } from './references';
import type { Conversation, Participant } from '../../areas/data/workspace/types';

const me = { id: 'human-avery', kind: 'human', handle: 'avery', displayName: 'Avery' } as Participant;
const channel = { id: 'channel-general', kind: 'channel', name: 'general', participantIds: [me.id] } as Conversation;
const projects = [
  { id: 'p-zeta', name: 'Zeta docs', description: 'Release notes' },
  { id: 'p-apollo-1', name: 'Apollo' },
  { id: 'p-apollo-2', name: 'apollo' },
];

describe('project references', () => {
  it('link the token the composer writes for each project, and its "/" form, to that project', () => {
    const byKey = referencesByKey(
      conversationReferences({ me, participants: [], brivets: [], conversations: [] }, channel, projects),
    );
    projectMentionOptions(projects).forEach((option, index) => {
      const reference = byKey.get(mentionKey(suggestionToken(option)));
      expect(reference).toMatchObject({ href: `#project/${projects[index]!.id}`, action: 'Open project' });
    });
    expect(byKey.get(mentionKey('/Zeta-docs'))?.href).toBe('#project/p-zeta');
  });
});
