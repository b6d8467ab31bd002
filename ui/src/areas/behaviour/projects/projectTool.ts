// The project tools as the conversation engine calls them: each request is
// checked against the owner's current request and a fresh workspace snapshot
// before exactly one native command runs. The native commands check the
// assignment, the source and the citations again.
import type { ConversationContext, ConversationEvent } from '../../data/conversations/types';
import type { LocalChatMessage } from '../../data/journal/records';
import { invoke } from '../../../native';
import { hostBackend } from '../../../native/backend';
import type {
  LinkedProjectSource,
  ProjectSourcePage,
  ProjectSources,
  SavedProjectBrief,
  SourceCitation,
} from '../../../native/records/sources';
import { chatScope, sameScope } from '../../data/workspace/scope';
import { isHierarchicalManager } from '../../data/workspace/rules';
import { getWorkspaceSnapshot } from '../../data/workspace/sync';
import type { BrivetConfiguration } from '../../data/workspace/types';
import { canUseProjectTools } from './projectToolEligibility';
import { normalizeCodexChatUrl, ownerWroteCodexUrl, validateProjectToolRequest } from './projectToolRequest';
import { PROJECTS_CHANGED_EVENT } from './projectsWorkspace';

/**
 * One project tool's answer: the native command's record, which the model
 * reads next: the sources listed, a source linked, a page of a source read or
 * searched, or a brief saved.
 */
export interface ProjectToolResult {
  data: ProjectSources | LinkedProjectSource | ProjectSourcePage | SavedProjectBrief;
}

/** Whether the owner wrote this normalised chat link in the conversation, at or before the event's message. */
export function ownerSuppliedCodexUrl(
  url: string,
  context: ConversationContext,
  event: ConversationEvent,
  history: readonly LocalChatMessage[],
): boolean {
  return ownerWroteCodexUrl(url, {
    conversationId: context.conversation.id,
    ownerId: context.scope.userId,
    messageId: event.message.id,
    history,
  });
}

function throwIfAborted(signal: AbortSignal): void {
  if (signal.aborted) throw signal.reason ?? new Error('Reply stopped.');
}

/** The context rebuilt from a fresh snapshot; throws when the request no longer stands. */
async function freshContext(
  context: ConversationContext,
  brivet: BrivetConfiguration,
  event: ConversationEvent,
  history: readonly LocalChatMessage[],
  signal: AbortSignal,
): Promise<ConversationContext> {
  const snapshot = await getWorkspaceSnapshot();
  throwIfAborted(signal);
  const scope = chatScope(snapshot);
  const freshBrivet = snapshot.brivets.find((candidate) => candidate.id === brivet.id);
  const conversation = snapshot.conversations.find((candidate) => candidate.id === context.conversation.id);
  const fresh: ConversationContext | undefined = conversation && {
    ...context,
    scope,
    conversation,
    workspace: snapshot.workspace,
    brivets: snapshot.brivets,
    people: [snapshot.me, ...snapshot.participants.filter((person) => person.id !== snapshot.me.id)],
    orgChart: snapshot.orgChart,
  };
  if (
    !freshBrivet ||
    !fresh ||
    !sameScope(scope, context.scope) ||
    !canUseProjectTools(fresh, freshBrivet, { ...event, conversation: fresh.conversation }, history)
  ) {
    throw new Error('The project request membership or workspace changed.');
  }
  return fresh;
}

/** The Brivet whose assignment the request uses: the actor, or a report of the appointed Chief of Staff. */
function targetBrivetId(fresh: ConversationContext, actorId: string, requested: unknown): string {
  const targetId = typeof requested === 'string' ? requested : actorId;
  if (targetId === actorId) return actorId;
  const { orgChart, workspace, scope } = fresh;
  const allowed =
    workspace.chiefOfStaffId === actorId &&
    isHierarchicalManager(orgChart, scope.userId, actorId) &&
    isHierarchicalManager(orgChart, actorId, targetId) &&
    fresh.brivets.some((candidate) => candidate.id === targetId);
  if (!allowed) throw new Error('Only the appointed Chief of Staff can use a managed report’s project assignment.');
  return targetId;
}

function announceProjectsChanged(): void {
  window.dispatchEvent(new Event(PROJECTS_CHANGED_EVENT));
}

const NOT_AN_OWNER_REQUEST = 'Project tools require a current owner request to this Brivet.';

type ProjectTool = (
  context: ConversationContext,
  brivet: BrivetConfiguration,
  event: ConversationEvent,
  history: LocalChatMessage[],
  request: unknown,
  signal: AbortSignal,
) => Promise<ProjectToolResult>;

/** Runs one project tool request for this Brivet's turn; `data` is the native command's answer. */
export async function projectTool(
  context: ConversationContext,
  brivet: BrivetConfiguration,
  event: ConversationEvent,
  history: LocalChatMessage[],
  request: unknown,
  signal: AbortSignal,
): Promise<ProjectToolResult> {
  return projectTools()(context, brivet, event, history, request, signal);
}

const desktopProjectTool: ProjectTool = async (context, brivet, event, history, request, signal) => {
  if (!canUseProjectTools(context, brivet, event, history)) throw new Error(NOT_AN_OWNER_REQUEST);
  const checked = validateProjectToolRequest(request);
  const fresh = await freshContext(context, brivet, event, history, signal);
  const brivetId = targetBrivetId(fresh, brivet.id, checked.brivetId);
  if (checked.tool === 'save_brief' && !isHierarchicalManager(fresh.orgChart, fresh.scope.userId, brivet.id)) {
    throw new Error('Saving a project brief requires a request from this Brivet’s owner and manager.');
  }
  const base = {
    scope: fresh.scope,
    actorBrivetId: brivet.id,
    brivetId,
    conversationId: fresh.conversation.id,
    sourceId: event.message.id,
    projectId: checked.projectId as string,
  };
  throwIfAborted(signal);
  let data: ProjectToolResult['data'];
  switch (checked.tool) {
    case 'sources':
      data = await invoke('list_project_sources', base);
      break;
    case 'link_source': {
      const url = normalizeCodexChatUrl(checked.url);
      if (url === undefined || !ownerSuppliedCodexUrl(url, context, event, history)) {
        throw new Error(
          'Connect only a Codex chat URL supplied by the owner in this conversation before this request.',
        );
      }
      data = await invoke('link_project_source', { ...base, title: checked.title as string, url });
      throwIfAborted(signal);
      announceProjectsChanged();
      break;
    }
    case 'save_brief':
      data = await invoke('save_project_brief', {
        ...base,
        brief: checked.brief as string,
        citations: checked.citations as SourceCitation[],
      });
      throwIfAborted(signal);
      announceProjectsChanged();
      break;
    default:
      data = await invoke('read_project_source', {
        ...base,
        linkId: checked.linkId as string,
        ...(checked.cursor !== undefined ? { cursor: checked.cursor as number } : {}),
        ...(checked.revision !== undefined ? { revision: checked.revision as string } : {}),
        ...(checked.tool === 'search_source' ? { query: checked.query as string } : {}),
      });
  }
  throwIfAborted(signal);
  return { data };
};

// Projects live in the desktop app: the browser preview refuses every project tool request.
const projectTools = hostBackend<ProjectTool>({
  desktop: desktopProjectTool,
  preview: async () => {
    throw new Error(NOT_AN_OWNER_REQUEST);
  },
});
