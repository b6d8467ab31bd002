// Which projects an owner's message is about: those it names, or in a channel
// without a named project, the one project named like the channel.
import type { Conversation } from '../../data/workspace/types';

const MAX_MENTIONED = 8;

function escapeForPattern(text: string): string {
  return text.replace(/[.*+?^${}()|[\]\\/]/g, '\\$&');
}

function mentions(body: string, name: string): boolean {
  const trimmed = name.trim();
  if (trimmed === '') return false;
  return new RegExp(`(?<![\\p{L}\\p{N}_])${escapeForPattern(trimmed)}(?![\\p{L}\\p{N}_])`, 'iu').test(body);
}

export function mentionedProjectIds(
  projects: readonly { id: string; name: string }[],
  conversation: Pick<Conversation, 'kind' | 'name'>,
  body: string,
): string[] {
  const named = projects.filter((project) => mentions(body, project.name)).map((project) => project.id);
  if (named.length > 0) return named.slice(0, MAX_MENTIONED);
  if (conversation.kind !== 'channel') return [];
  const channel = conversation.name.replace(/^#/, '').toLowerCase();
  const alike = projects.filter((project) => project.name.trim().toLowerCase() === channel);
  return alike.length === 1 ? [alike[0]!.id] : [];
}
