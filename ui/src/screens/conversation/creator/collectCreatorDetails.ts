// Carrying a creator interview over to the form: the details a draft card
// holds, or what the Chief of Staff's soul extracts from the interview. The
// workspace is read and checked again after every wait that can take long.
import { ROLE_CATALOG, roleById } from '../../../areas/behaviour/brivet/roleCatalog';
import { checkModelProposedSettings } from '../../../areas/behaviour/brivet/modelProposedSettings';
import type { ModelStreamRequest } from '../../../areas/behaviour/engine/dependencies';
import { displayMessageBody } from '../../../areas/behaviour/engine/displayBody';
import { DEFAULT_ROLE_PROMPT } from '../../../areas/behaviour/brivet/creatorDefaults';
import { parseSetupQuestion } from '../../../areas/behaviour/engine/setupQuestion';
import type { ChatScope, LocalChatMessage } from '../../../areas/data/journal/records';
import { isPlainObject } from '../../../areas/data/journal/records';
import { errorMessage } from '../../../kit/errorMessage';
import { findChiefOfStaff, canManageChannel, isHierarchicalManager } from '../../../areas/data/workspace/rules';
import { chatScope, sameScope } from '../../../areas/data/workspace/scope';
import type { Conversation, DerivedWorkspaceSnapshot } from '../../../areas/data/workspace/types';
import { checkCollectedAssignments, validateCollectedDetails } from '../../../areas/behaviour/brivet/collectedDetails';
import { creatorDefaults } from '../../../areas/behaviour/brivet/creatorDefaults';
import { CREATOR_EXTRACTION_PROMPT } from '../../../areas/behaviour/brivet/creatorTexts';
import { creatorThreadBrivet, isCompleteMessageOf, isOwnerRequest } from './creatorThread';

const COLLECTION_LIMIT_MS = 180_000;
const MAX_TURNS = 200;
const MAX_INTERVIEW_CHARACTERS = 100_000;
const MAX_REPLY_CHARACTERS = 100_000;
const MAX_REFERENCE_ENTRIES = 200;
const MAX_MODEL_IDS = 500;
const MODEL_FIELDS = ['soul', 'brainModel', 'visionModel', 'imageModel', 'videoModel', 'audioModel'];

export interface CollectionPorts {
  snapshot(): Promise<DerivedWorkspaceSnapshot>;
  journal(scope: ChatScope, conversationId: string): Promise<LocalChatMessage[]>;
  projects(scope: ChatScope): Promise<{ id: string; name: string }[]>;
  /** Every model id of the frame and the catalogs, in that order. */
  catalogModelIds(): Promise<string[]>;
  route(model: string): Promise<string>;
  stream(request: ModelStreamRequest): Promise<void>;
  newId(): string;
}

export interface CollectionRequest {
  scope: ChatScope;
  conversation: Conversation;
  snapshot: DerivedWorkspaceSnapshot;
  messages: readonly LocalChatMessage[];
  anchorMessageId: string;
  signal?: AbortSignal;
}

function checkCreatorContext(request: CollectionRequest, current: DerivedWorkspaceSnapshot) {
  const { snapshot, conversation } = request;
  if (
    !sameScope(chatScope(current), request.scope) ||
    current.workspace.id !== snapshot.workspace.id ||
    current.me.id !== snapshot.me.id ||
    current.workspace.chiefOfStaffId !== snapshot.workspace.chiefOfStaffId
  ) {
    throw new Error('The workspace or Chief of Staff changed. Open the creator again.');
  }
  const chief = findChiefOfStaff(current);
  const thread = current.conversations.find((candidate) => candidate.id === conversation.id);
  const parentId = thread?.parentConversationId;
  const parent = parentId === undefined ? thread : current.conversations.find((candidate) => candidate.id === parentId);
  const owner = current.me.id;
  const shared = (candidate: Conversation | undefined) =>
    candidate !== undefined &&
    chief !== undefined &&
    candidate.participantIds.includes(owner) &&
    candidate.participantIds.includes(chief.id);
  const valid =
    chief !== undefined &&
    thread?.kind === 'dm' &&
    parent?.kind === 'dm' &&
    parent.parentConversationId === undefined &&
    parentId === conversation.parentConversationId &&
    isHierarchicalManager(current.orgChart, owner, chief.id) &&
    shared(thread) &&
    shared(parent);
  if (!valid || !chief)
    throw new Error('Open the creator from your direct conversation with the appointed Chief of Staff.');
  return chief;
}

function ensureNotCreated(snapshot: DerivedWorkspaceSnapshot, messages: readonly LocalChatMessage[], threadId: string) {
  const created = creatorThreadBrivet(snapshot, messages, threadId);
  if (created) {
    throw new Error(
      `This setup already created @${created.handle} (${created.id}). Open its Brivet detail page to make changes.`,
    );
  }
}

function uniqueMessages(...lists: (readonly LocalChatMessage[])[]): LocalChatMessage[] {
  const byId = new Map<string, LocalChatMessage>();
  for (const list of lists) for (const message of list) byId.set(message.id, message);
  return [...byId.values()];
}

function interviewOf(messages: readonly LocalChatMessage[], anchorIndex: number, ownerId: string, chiefId: string) {
  return messages
    .slice(0, anchorIndex + 1)
    .filter((message) => isOwnerRequest(message, ownerId) || isCompleteMessageOf(message, chiefId))
    .map((message) => ({
      id: message.id,
      speaker: message.senderId === ownerId ? 'owner' : 'chief',
      text: displayMessageBody(message),
    }));
}

async function referenceData(ports: CollectionPorts, snapshot: DerivedWorkspaceSnapshot, scope: ChatScope) {
  const owner = snapshot.me.id;
  const used = snapshot.brivets.flatMap((brivet) => [
    brivet.soul,
    ...MODEL_FIELDS.map((field) => brivet[field]),
    ...(Array.isArray(brivet.fallbackModels) ? (brivet.fallbackModels as unknown[]) : []),
  ]);
  const modelIds = [
    ...new Set(
      ['cli:codex', 'cli:claude', ...used, ...(await ports.catalogModelIds())].filter(
        (id): id is string => typeof id === 'string' && id !== '',
      ),
    ),
  ].slice(0, MAX_MODEL_IDS);
  return {
    defaults: creatorDefaults(snapshot),
    roles: ROLE_CATALOG,
    managers: snapshot.orgChart
      .filter((entry) => entry.id === owner || isHierarchicalManager(snapshot.orgChart, owner, entry.id))
      .slice(0, MAX_REFERENCE_ENTRIES)
      .map(({ id, displayName, handle, title }) => ({ id, displayName, handle, title })),
    channels: snapshot.conversations
      .filter((conversation) => canManageChannel(conversation, owner))
      .slice(0, MAX_REFERENCE_ENTRIES)
      .map(({ id, name }) => ({ id, name })),
    projects: (await ports.projects(scope)).slice(0, MAX_REFERENCE_ENTRIES).map(({ id, name }) => ({ id, name })),
    modelIds,
  };
}

/** The reply without a surrounding code fence, read as the collected details. */
export function readExtraction(reply: string): Record<string, unknown> {
  if ([...reply].length > MAX_REPLY_CHARACTERS) throw new Error('The collected details response was too large.');
  const text = reply
    .trim()
    .replace(/^```(?:json)?\s*/i, '')
    .replace(/\s*```$/, '');
  try {
    return validateCollectedDetails(JSON.parse(text));
  } catch (error) {
    const reason = error instanceof SyntaxError ? '' : errorMessage(error);
    throw new Error(`Could not read the collected agent details. ${reason || 'Try again.'}`, { cause: error });
  }
}

function namedModels(details: Record<string, unknown>): string[] {
  const fallbacks = Array.isArray(details.fallbackModels) ? (details.fallbackModels as unknown[]) : [];
  const tools = Array.isArray(details.tools) ? (details.tools as unknown[]) : [];
  return [
    ...MODEL_FIELDS.map((field) => details[field]),
    ...fallbacks,
    ...tools.map((tool) => (isPlainObject(tool) ? tool.model : undefined)),
  ].filter((id): id is string => typeof id === 'string' && id !== '');
}

async function extractDetails(
  ports: CollectionPorts,
  request: CollectionRequest,
  messages: readonly LocalChatMessage[],
  anchorIndex: number,
  signal: AbortSignal,
): Promise<Record<string, unknown>> {
  const { snapshot } = request;
  const chief = findChiefOfStaff(snapshot)!;
  const interview = interviewOf(messages, anchorIndex, snapshot.me.id, chief.id);
  if (interview.length > MAX_TURNS || [...JSON.stringify(interview)].length > MAX_INTERVIEW_CHARACTERS) {
    throw new Error(
      'This interview is too long to transfer safely. Ask the Chief to provide a collected-details card first.',
    );
  }
  const reference = await referenceData(ports, snapshot, request.scope);
  const route = await ports.route(chief.soul);
  checkCreatorContext(request, await ports.snapshot());
  let reply = '';
  await ports.stream({
    model: chief.soul,
    route,
    requestId: `agent-draft-${ports.newId()}`,
    signal,
    messages: [
      { role: 'system', content: CREATOR_EXTRACTION_PROMPT },
      { role: 'user', content: JSON.stringify({ reference, interview }) },
    ],
    usage: {
      scope: request.scope,
      brivet: chief,
      trace: { conversationId: request.conversation.id, brivetId: chief.id, stage: 'agent-creator-draft' },
    },
    onText: (text) => {
      reply = text;
    },
  });
  const details = readExtraction(reply);
  if (namedModels(details).some((model) => !reference.modelIds.includes(model))) {
    throw new Error('A collected model is not in the current workspace choices. Select it in the creator instead.');
  }
  return details;
}

/** The creator form's starting values for the thread, up to the anchor question. */
export async function collectCreatorDetails(
  ports: CollectionPorts,
  request: CollectionRequest,
): Promise<Record<string, unknown>> {
  const signal = request.signal
    ? AbortSignal.any([request.signal, AbortSignal.timeout(COLLECTION_LIMIT_MS)])
    : AbortSignal.timeout(COLLECTION_LIMIT_MS);
  const { conversation } = request;
  checkCreatorContext(request, await ports.snapshot());
  const journal = await ports.journal(request.scope, conversation.id);
  signal.throwIfAborted();
  const current = await ports.snapshot();
  const chief = checkCreatorContext(request, current);
  const messages = uniqueMessages(request.messages, journal);
  ensureNotCreated(current, messages, conversation.id);

  const anchorIndex = request.messages.findIndex((message) => message.id === request.anchorMessageId);
  const anchor = request.messages[anchorIndex];
  if (!anchor || anchor.conversationId !== conversation.id || !isCompleteMessageOf(anchor, chief.id)) {
    throw new Error('This setup question is no longer available. Open the creator from the latest question.');
  }
  const question = parseSetupQuestion(anchor.body);
  if (question?.widget.kind === 'avatar') {
    throw new Error('This agent has already been created. Open its profile to edit it.');
  }
  const details = question?.draft
    ? validateCollectedDetails(question.draft)
    : await extractDetails(ports, request, request.messages, anchorIndex, signal);
  // Model output may never pick a local script or grant full access; a draft card is model output too.
  checkModelProposedSettings(undefined, details);

  const latest = await ports.snapshot();
  checkCreatorContext(request, latest);
  ensureNotCreated(
    latest,
    uniqueMessages(messages, await ports.journal(request.scope, conversation.id)),
    conversation.id,
  );
  const projects = await ports.projects(request.scope);
  checkCollectedAssignments(
    latest,
    details,
    projects.map((project) => project.id),
  );
  const role = typeof details.roleId === 'string' ? roleById(details.roleId) : undefined;
  return { ...creatorDefaults(latest), systemPrompt: role?.description ?? DEFAULT_ROLE_PROMPT, ...details };
}
