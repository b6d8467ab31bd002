// Who is in a channel, who could join it, and how a Brivet without a picture is drawn.
import { canRemoveChannelMember } from '../../../areas/data/workspace/rules';
import type { BrivetConfiguration, Conversation, Participant } from '../../../areas/data/workspace/types';

export const MEMBERS_PAGE = 6;

export interface ChannelMemberRow {
  id: string;
  /** "Unknown member" for an id nobody in the workspace has any more. */
  name: string;
  handle: string | undefined;
  kind: 'brivet' | 'human' | 'unknown';
  role: string;
  isMe: boolean;
  removable: boolean;
}

export interface WorkspacePeople {
  me: Participant;
  participants: readonly Participant[];
  brivets: readonly BrivetConfiguration[];
}

function everybody(people: WorkspacePeople): Map<string, Participant | BrivetConfiguration> {
  const byId = new Map<string, Participant | BrivetConfiguration>();
  for (const person of [people.me, ...people.participants, ...people.brivets]) {
    if (!byId.has(person.id)) byId.set(person.id, person);
  }
  return byId;
}

/** The channel's members in their stored order, as the members dialog lists them. */
export function channelMemberRows(channel: Conversation, people: WorkspacePeople): ChannelMemberRow[] {
  const byId = everybody(people);
  return channel.participantIds.map((id) => {
    const person = byId.get(id);
    const isMe = id === people.me.id;
    const name = person ? (isMe ? `${person.displayName} (you)` : person.displayName) : 'Unknown member';
    return {
      id,
      name,
      handle: person?.handle,
      kind: person ? (person.kind === 'brivet' ? 'brivet' : 'human') : 'unknown',
      role: channel.memberRoles?.[id] ?? 'member',
      isMe,
      removable: canRemoveChannelMember(channel, people.me.id, id),
    };
  });
}

/** Everybody not yet in the channel whose "<name> @<handle>" contains the query. */
export function addableMembers(
  channel: Conversation,
  people: WorkspacePeople,
  query: string,
): { candidates: (Participant | BrivetConfiguration)[]; nobodyLeft: boolean } {
  const members = new Set(channel.participantIds);
  const outside = [...everybody(people).values()].filter((person) => !members.has(person.id));
  const wanted = query.trim().toLocaleLowerCase();
  const candidates = outside.filter((person) =>
    `${person.displayName} @${person.handle}`.toLocaleLowerCase().includes(wanted),
  );
  return { candidates, nobodyLeft: outside.length === 0 };
}

/** The hue of a Brivet's stand-in avatar: its id's code units folded as h = (h × 31 + code) mod 360. */
export function avatarHue(id: string): number {
  let hue = 0;
  for (let index = 0; index < id.length; index += 1) hue = (hue * 31 + id.charCodeAt(index)) % 360;
  return hue;
}

/** The background of a Brivet's stand-in avatar: a highlight over a diagonal gradient of its hue. */
export function avatarGradient(id: string): string {
  const hue = avatarHue(id);
  return (
    `radial-gradient(circle at 15% 15%, hsl(${(hue + 65) % 360}, 85%, 75%), transparent 55%), ` +
    `linear-gradient(135deg, hsl(${hue}, 65%, 45%), hsl(${(hue + 95) % 360}, 70%, 30%))`
  );
}
