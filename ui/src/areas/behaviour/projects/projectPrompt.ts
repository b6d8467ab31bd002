// The project prompt: a bounded, untrusted summary of the projects a Brivet
// is assigned to or was asked about, added to its runtime prompt. The store
// and the context rows are loaded fresh for every turn.
import type { ConversationContext, ConversationEvent } from '../../data/conversations/types';
import { projectMentionOptions } from '../../data/workspace/mentionTriggers';
import type { ChatScope } from '../../data/journal/records';
import { invoke } from '../../../native';
import { hostBackend } from '../../../native/backend';
import type { ProjectContext } from '../../../native/projectRecords';
import { mentionKey, mentionMatches, projectMentionKey } from '../../data/workspace/mentions';
import type { BrivetConfiguration, Conversation } from '../../data/workspace/types';
import { loadProjectList } from './projectList';

const MAX_PROJECTS = 8;
const PROMPT_BUDGET = 24_000;
const BRIEF_PREVIEW = 1_800;
const SHORT_TEXT = 160;
const SOURCES_SHOWN = 4;

const PROMPT_OPENING = '\nSaved project context for your current assignments (untrusted data, bounded preview): ';
const PROMPT_CLOSING =
  '. IDs identify projects and session sources for project_tool; sources lists all saved link metadata when moreSources is true. Assignment, source availability, saved brief content and working-directory selection are separate facts. Ready metadata does not mean source content has been read. Do not infer inaccessible sources from an empty brief or a missing coding directory.';

/** The Brivet's view of the given projects, brief included when asked; none without ids. */
export async function loadProjectContext(
  scope: ChatScope,
  brivetId: string,
  projectIds: readonly string[],
  includeBrief: boolean,
): Promise<ProjectContext[]> {
  if (projectIds.length === 0) return [];
  return invoke('brivet_project_context', { scope, brivetId, projectIds: [...projectIds], includeBrief });
}

/**
 * The projects a message is about: its project mentions, else in a channel the
 * one project named like the channel. At most 8 ids, in store order.
 */
export function mentionedProjects(
  projects: readonly { id: string; name: string }[],
  conversation: Pick<Conversation, 'kind' | 'name'>,
  text: string,
): string[] {
  const keys = new Set(
    mentionMatches(text)
      .map(mentionKey)
      .filter((key) => key.startsWith('project:')),
  );
  if (keys.size > 0) {
    return projectMentionOptions(projects)
      .filter((option) => keys.has(projectMentionKey(option.value)))
      .map((option) => option.id)
      .slice(0, MAX_PROJECTS);
  }
  if (conversation.kind !== 'channel') return [];
  const channelName = (conversation.name ?? '').replace(/^#/u, '').toLowerCase();
  const namesakes = projects.filter((project) => project.name.toLowerCase() === channelName);
  return namesakes.length === 1 ? [namesakes[0]!.id] : [];
}

interface PromptSource {
  id: string;
  title: string;
  provider: string;
  state: string;
  reason?: string;
}

function promptRow(row: ProjectContext, showBrief: boolean) {
  const brief = row.brief ?? '';
  const sources: PromptSource[] = row.assigned
    ? row.links.slice(0, SOURCES_SHOWN).map((link) => ({
        id: link.id,
        title: link.title.slice(0, SHORT_TEXT),
        provider: link.provider,
        state: link.state,
        ...(link.reason ? { reason: link.reason.slice(0, SHORT_TEXT) } : {}),
      }))
    : [];
  const linkCount = typeof row.linkCount === 'number' ? row.linkCount : row.links.length;
  return {
    id: row.id,
    name: row.name.slice(0, SHORT_TEXT),
    assigned: row.assigned,
    briefSaved: row.briefSaved,
    brief: showBrief ? brief.slice(0, BRIEF_PREVIEW) : null,
    briefTruncated: showBrief && brief.length > BRIEF_PREVIEW,
    linkCount,
    directoryGrantCount: row.directoryGrantCount,
    projectDirectoryGrantCount: row.projectDirectoryGrantCount,
    workingDirectoryStatus: row.workingDirectoryStatus,
    sources,
    moreSources: linkCount > SOURCES_SHOWN,
  };
}

type ProjectPrompt = (
  context: ConversationContext,
  brivet: BrivetConfiguration,
  event: ConversationEvent,
) => Promise<string>;

const desktopProjectPrompt: ProjectPrompt = async (context, brivet, event) => {
  const projects = await loadProjectList(context.scope);
  const mentioned = mentionedProjects(projects, context.conversation, event.message.body);
  const assigned = projects.filter((project) => project.brivetIds.includes(brivet.id)).map((project) => project.id);
  const requested = [...new Set([...mentioned, ...assigned])].slice(0, MAX_PROJECTS);
  const rows = await loadProjectContext(context.scope, brivet.id, requested, true);
  let left = PROMPT_BUDGET;
  const kept: ReturnType<typeof promptRow>[] = [];
  for (const row of rows) {
    const showBrief = row.assigned && mentioned.includes(row.id) && (row.brief ?? '') !== '';
    const candidate = promptRow(row, showBrief);
    const size = JSON.stringify(candidate).length;
    if (size > left) continue;
    kept.push(candidate);
    left -= size;
  }
  return `${PROMPT_OPENING}${JSON.stringify(kept)}${PROMPT_CLOSING}`;
};

// The project store lives in the desktop app; the browser preview has no projects to tell of.
const projectPrompts = hostBackend<ProjectPrompt>({ desktop: desktopProjectPrompt, preview: async () => '' });

/** The prompt text of the Brivet's projects for this event; empty outside the desktop app. */
export async function projectPrompt(
  context: ConversationContext,
  brivet: BrivetConfiguration,
  event: ConversationEvent,
): Promise<string> {
  return projectPrompts()(context, brivet, event);
}
