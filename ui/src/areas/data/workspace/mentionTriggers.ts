// What the composer offers while a person types a mention: the trigger under
// the caret, and the options for projects.

export interface MentionTrigger {
  trigger: '@' | '#' | '/' | '!';
  query: string;
  start: number;
  end: number;
}

const BEFORE_CARET: { pattern: RegExp; trigger?: MentionTrigger['trigger'] }[] = [
  { pattern: /(?:^|\s)@(project:[\p{L}\p{N}_-]*)$/iu, trigger: '@' },
  { pattern: /(?:^|\s)([@#/])([\p{L}\p{N}_-]*)$/u },
  { pattern: /(?:^|\s)(!)([\p{L}\p{N}\p{M}_.~:/-]*)$/u },
];

const PLAIN_AFTER = /^[\p{L}\p{N}_-]*/u;
const MENTION_AFTER = /^(?:project:)?[\p{L}\p{N}_-]*/iu;
const PATH_AFTER = /^[\p{L}\p{N}\p{M}_.~:/-]*/u;

/** The mention being typed at the caret, or nothing. */
export function findMentionTrigger(text: string, caret: number): MentionTrigger | undefined {
  if (!Number.isInteger(caret) || caret < 0 || caret > text.length) return undefined;
  const before = text.slice(0, caret);
  for (const { pattern, trigger: fixed } of BEFORE_CARET) {
    const match = pattern.exec(before);
    if (!match) continue;
    const trigger = fixed ?? (match[1] as MentionTrigger['trigger']);
    const query = (fixed ? match[1] : match[2]) ?? '';
    const start = caret - query.length - 1;
    const after = text.slice(caret);
    const accepted = trigger === '!' ? PATH_AFTER : trigger === '@' && query === '' ? MENTION_AFTER : PLAIN_AFTER;
    const extension = accepted.exec(after)?.[0] ?? '';
    return { trigger, query, start, end: caret + extension.length };
  }
  return undefined;
}

/** A mention slug: the trimmed text with white-space runs turned into hyphens. */
export function mentionSlug(text: string): string {
  return text.trim().replace(/\s+/g, '-');
}

export interface ProjectMentionOption {
  id: string;
  trigger: '/';
  value: string;
  label: string;
  detail: string;
  kind: 'project';
  inConversation: false;
}

function projectSlug(name: string): string {
  const slug = name.replace(/[^\p{L}\p{N}_-]+/gu, '-').replace(/^-+|-+$/g, '');
  return slug === '' ? 'project' : slug;
}

/** One option per project; projects that would share a slug are told apart by their ids. */
export function projectMentionOptions(
  projects: readonly { id: string; name: string; description?: string }[],
): ProjectMentionOption[] {
  const slugs = projects.map((project) => projectSlug(project.name));
  const counts = new Map<string, number>();
  for (const slug of slugs) counts.set(slug.toLowerCase(), (counts.get(slug.toLowerCase()) ?? 0) + 1);
  return projects.map((project, index) => {
    const slug = slugs[index]!;
    const shared = (counts.get(slug.toLowerCase()) ?? 0) > 1;
    return {
      id: project.id,
      trigger: '/',
      value: shared ? `${slug}--${project.id}` : slug,
      label: project.name,
      detail: project.description || 'Project',
      kind: 'project',
      inConversation: false,
    };
  });
}
