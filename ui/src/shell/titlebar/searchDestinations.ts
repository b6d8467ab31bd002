// Where the search palette can take a person: projects, conversations, and
// the people and Brivets of the workspace, each with what opening it does.
import { HIDDEN_SEARCH_IDS } from '../../areas/data/workspace/seed';
import type { WorkspaceSearchResult } from '../../areas/data/workspace/search';
import type {
  BrivetConfiguration,
  Conversation,
  DerivedWorkspaceSnapshot,
  Participant,
} from '../../areas/data/workspace/types';

export interface ProjectSummary {
  id: string;
  name: string;
}

export type SearchTarget =
  | { kind: 'project'; projectId: string }
  | { kind: 'conversation'; conversation: Conversation }
  | { kind: 'person'; participantId: string; isBrivet: boolean };

export interface SearchDestination extends WorkspaceSearchResult {
  target: SearchTarget;
}

type SearchSnapshot = Pick<DerivedWorkspaceSnapshot, 'me' | 'conversations' | 'participants' | 'brivets'>;

function conversationHint(conversation: Conversation, conversations: readonly Conversation[]): string {
  if (conversation.parentConversationId !== undefined) {
    const parent = conversations.find((candidate) => candidate.id === conversation.parentConversationId);
    return `Thread · ${parent?.name ?? ''}`;
  }
  if (conversation.kind === 'channel') return 'Channel';
  return conversation.kind === 'group-dm' ? 'Group DM' : 'Direct message';
}

function personDestination(member: Participant | BrivetConfiguration): SearchDestination {
  const isBrivet = member.kind === 'brivet';
  return {
    id: `person-${member.id}`,
    label: member.displayName,
    hint: `${isBrivet ? 'Brivet' : 'Person'} · @${member.handle}`,
    kind: 'person',
    target: { kind: 'person', participantId: member.id, isBrivet },
  };
}

/** Every destination, in the palette's order before ranking: projects, conversations, people, Brivets. */
export function searchDestinations(
  snapshot: SearchSnapshot | undefined,
  projects: readonly ProjectSummary[] = [],
): SearchDestination[] {
  const results: SearchDestination[] = projects.map((project) => ({
    id: `project-${project.id}`,
    label: project.name,
    hint: 'Project',
    kind: 'project',
    target: { kind: 'project', projectId: project.id },
  }));
  if (!snapshot) return results;
  for (const conversation of snapshot.conversations) {
    results.push({
      id: `conversation-${conversation.id}`,
      label: conversation.kind === 'channel' ? `#${conversation.name}` : conversation.name,
      hint: conversationHint(conversation, snapshot.conversations),
      kind: 'conversation',
      target: { kind: 'conversation', conversation },
    });
  }
  // The seed's sample members stay out: a direct message with them is never shown.
  const seen = new Set<string>([snapshot.me.id, ...HIDDEN_SEARCH_IDS]);
  for (const member of [...snapshot.participants, ...snapshot.brivets]) {
    if (seen.has(member.id)) continue;
    seen.add(member.id);
    results.push(personDestination(member));
  }
  return results;
}
