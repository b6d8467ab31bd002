// The references a conversation knows: people and Brivets by handle, channels
// by slug and projects by the slug of their name, each with the card its
// link previews.
import { mentionSlug, projectMentionOptions } from '../../areas/data/workspace/mentionTriggers';
import type {
  BrivetConfiguration,
  Conversation,
  DerivedWorkspaceSnapshot,
  Participant,
} from '../../areas/data/workspace/types';

/** The people, Brivets and channels a conversation's references name. */
type ReferenceWorkspace = Pick<DerivedWorkspaceSnapshot, 'me' | 'participants' | 'brivets'> & {
  conversations: readonly Conversation[];
};
import { projectMentionKey, type Reference } from '../../areas/data/messages/mentionPattern';

export interface ProjectSummary {
  id: string;
  name: string;
  description?: string;
}

function toolList(brivet: BrivetConfiguration): string {
  const tools = Array.isArray(brivet.tools)
    ? (brivet.tools as unknown[]).filter((tool) => typeof tool === 'string')
    : [];
  return tools.length > 0 ? tools.map((tool) => `@${tool}`).join(', ') : 'None';
}

function PersonCard({ member }: { member: Participant | BrivetConfiguration }) {
  const brivet = member.kind === 'brivet' ? member : undefined;
  return (
    <span className="flex flex-col gap-1">
      <span className="flex items-center gap-2">
        <span
          aria-hidden
          className="flex size-7 items-center justify-center rounded-full bg-primary-100 font-semibold text-primary-700"
        >
          {member.displayName.slice(0, 1).toUpperCase() || '?'}
        </span>
        <span>
          <strong className="block">{member.displayName}</strong>
          <span className="text-xs text-default-500">
            @{member.handle} · {brivet ? 'Brivet' : 'Human'} · {member.presence}
          </span>
        </span>
      </span>
      <span className="text-xs">{member.title || (brivet ? 'AI coworker' : 'Workspace member')}</span>
      {brivet && (
        <>
          <span className="text-xs text-default-500">
            Soul: {brivet.soul || 'Not configured'} · Tools: {toolList(brivet)}
          </span>
          {brivet.systemPrompt && <span className="line-clamp-3 text-xs text-default-500">{brivet.systemPrompt}</span>}
        </>
      )}
    </span>
  );
}

/**
 * What the references are made of. Workspace changes that leave it alone
 * (a preview, an unread count) keep the references, so no body is drawn again.
 */
export function referencesKey(
  snapshot: ReferenceWorkspace,
  conversation: Conversation,
  projects: readonly ProjectSummary[],
): string {
  const members = [snapshot.me, ...snapshot.participants, ...snapshot.brivets].map((member) => [
    member.id,
    member.kind,
    member.handle,
    member.displayName,
    member.presence,
    member.title,
    member.kind === 'brivet' ? [member.soul, member.tools, member.systemPrompt] : null,
  ]);
  const channels = snapshot.conversations
    .filter((candidate) => candidate.kind === 'channel')
    .map((channel) => [channel.id, channel.name, channel.description, channel.participantIds.length]);
  return JSON.stringify([conversation.kind, members, channels, projects]);
}

/** Every reference of the conversation, for its bodies and its composer. */
export function conversationReferences(
  snapshot: ReferenceWorkspace,
  conversation: Conversation,
  projects: readonly ProjectSummary[],
): Reference[] {
  const references: Reference[] = [];
  if (conversation.kind === 'channel')
    references.push({ label: '@here', href: '#here', preview: <strong>@here</strong> });
  const members = [snapshot.me, ...snapshot.participants, ...snapshot.brivets];
  const seen = new Set<string>();
  for (const member of members) {
    if (
      seen.has(member.id) ||
      member.handle === 'project' ||
      (member.handle === 'here' && conversation.kind === 'channel')
    ) {
      continue;
    }
    seen.add(member.id);
    references.push({
      label: `@${member.handle}`,
      href: `#dm/${encodeURIComponent(member.id)}`,
      action: 'Open direct message',
      preview: <PersonCard member={member} />,
    });
  }
  for (const channel of snapshot.conversations.filter((candidate) => candidate.kind === 'channel')) {
    references.push({
      label: `#${mentionSlug(channel.name)}`,
      href: `#channel/${encodeURIComponent(channel.id)}`,
      action: 'Open channel',
      preview: (
        <span className="flex flex-col gap-1">
          <strong>#{channel.name}</strong>
          <span className="text-xs text-default-500">
            Channel · {channel.participantIds.length} {channel.participantIds.length === 1 ? 'member' : 'members'}
          </span>
          {channel.description && <span className="text-xs">{channel.description}</span>}
        </span>
      ),
    });
  }
  // The token the composer writes for a project: "project:" and its option's value.
  const options = projectMentionOptions(projects);
  projects.forEach((project, index) => {
    references.push({
      label: projectMentionKey(options[index]!.value),
      href: `#project/${encodeURIComponent(project.id)}`,
      action: 'Open project',
      preview: (
        <span className="flex flex-col gap-1">
          <strong>{project.name}</strong>
          <span className="text-xs text-default-500">Project</span>
          {project.description && <span className="text-xs">{project.description}</span>}
        </span>
      ),
    });
  });
  return references;
}

export type ReferenceTarget =
  | { kind: 'brivet'; id: string }
  | { kind: 'participant'; id: string }
  | { kind: 'project'; id: string }
  | { kind: 'channel'; id: string };

function decoded(text: string): string {
  try {
    return decodeURIComponent(text);
  } catch {
    return text;
  }
}

/** Where an in-application link leads. */
export function referenceTarget(href: string): ReferenceTarget | undefined {
  const brivet = /^#\/brivets\/([^/?#]+)/.exec(href);
  if (brivet) return { kind: 'brivet', id: decoded(brivet[1]!) };
  const match = /^#(dm|project|channel)\/(.+)$/.exec(href);
  if (!match) return undefined;
  const kind = match[1] === 'dm' ? 'participant' : (match[1] as 'project' | 'channel');
  return { kind, id: decoded(match[2]!) };
}
