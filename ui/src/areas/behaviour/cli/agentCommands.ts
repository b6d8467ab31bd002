// agents.create and agents.update, and the check that lets a Brivet manage
// agents: only the appointed Chief of Staff, answering its owner's own request.
import { roleById } from '../brivet/roleCatalog';
import { isPlainObject } from '../../data/journal/records';
import { creatorDefaults } from '../brivet/creatorDefaults';
import { isHierarchicalManager } from '../../data/workspace/rules';
import { hasOnlyKeys } from './checks';
import { resolveBrivet } from './resolve';
import { applyZeusPolicy, stopIfAborted, type CommandRun } from './run';

const AGENT_REQUEST_ID = /^[A-Za-z0-9_-]{1,80}$/;
const SUPPORTED_BRAINS = ['none', 'codex', 'claude'];

/** With a context, the acting Brivet must be the chief, asked by the owner in a conversation they share. */
export function checkAgentManagement(run: CommandRun): void {
  const { context, snapshot } = run;
  if (!context) return;
  const owner = snapshot.me.id;
  const conversation = snapshot.conversations.find((candidate) => candidate.id === context.conversationId);
  const source = context.history.find((message) => message.id === context.sourceMessageId);
  const allowed =
    snapshot.workspace.chiefOfStaffId === context.brivetId &&
    context.requestActorId === owner &&
    isHierarchicalManager(snapshot.orgChart, owner, context.brivetId) &&
    conversation !== undefined &&
    conversation.participantIds.includes(owner) &&
    conversation.participantIds.includes(context.brivetId) &&
    source !== undefined &&
    source.role === 'user' &&
    source.senderId === owner &&
    source.status === 'sent' &&
    source.deleted !== true &&
    (source.eventDepth ?? 0) === 0 &&
    source.conversationId === context.conversationId;
  if (!allowed)
    throw new Error('Agent management requires the appointed Chief of staff acting on the current owner request.');
  stopIfAborted(context.signal);
}

function saveRequestId(run: CommandRun, requestId: string | undefined): string {
  if (run.context)
    return requestId === undefined ? run.context.sourceMessageId : `${run.context.sourceMessageId}-${requestId}`;
  return requestId ?? run.services.newId();
}

function readRequestId(run: CommandRun): string | undefined {
  const { requestId } = run.request;
  if (requestId === undefined) return undefined;
  if (typeof requestId !== 'string' || !AGENT_REQUEST_ID.test(requestId)) throw new Error('Invalid agent request ID.');
  return requestId;
}

function readConfig(run: CommandRun): Record<string, unknown> {
  const { config } = run.request;
  if (!isPlainObject(config)) throw new Error('Agent configuration must be an object.');
  return config;
}

async function saveAgent(run: CommandRun, update: boolean) {
  applyZeusPolicy(run);
  checkAgentManagement(run);
  const allowed = update ? ['command', 'config', 'requestId', 'brivet'] : ['command', 'config', 'requestId'];
  if (!hasOnlyKeys(run.request, allowed)) throw new Error('Invalid agent command fields.');

  const { snapshot, context } = run;
  const target = update ? resolveBrivet(run, run.request.brivet, false) : undefined;
  if (target) {
    const ownerManages = isHierarchicalManager(snapshot.orgChart, snapshot.me.id, target.id);
    const actorManages =
      !context ||
      target.id === context.brivetId ||
      isHierarchicalManager(snapshot.orgChart, context.brivetId, target.id);
    if (!ownerManages || !actorManages) throw new Error('Choose an agent managed by this Chief of staff.');
  }
  const requestId = saveRequestId(run, readRequestId(run));
  const config = readConfig(run);
  let configuration: Record<string, unknown> = config;
  if (!target) {
    const role = typeof config.roleId === 'string' ? roleById(config.roleId) : undefined;
    configuration = { ...creatorDefaults(snapshot), ...(role ? { systemPrompt: role.description } : {}), ...config };
  }
  const result = await run.services.saveAgentConfiguration(configuration, {
    ...(target ? { brivetId: target.id, expected: target } : {}),
    requestId,
    actorId: run.actorId,
    scope: run.scope,
    ...(context?.signal ? { signal: context.signal } : {}),
    ...(context?.trace !== undefined ? { trace: context.trace } : {}),
    prepareModels: true,
  });
  return {
    ...result,
    execution: {
      status: 'unverified',
      message:
        (result.modelSetup?.checkedHostedModels.length ?? 0) > 0
          ? 'Configuration saved. See modelSetup for verified hosted routes and any setup issues. No inference request was made.'
          : 'Configuration saved. No inference request was made.',
      brainSupported: SUPPORTED_BRAINS.includes(result.brivet.brain),
    },
  };
}

export const AGENT_SAVE_COMMANDS = {
  'agents.create': (run: CommandRun) => saveAgent(run, false),
  'agents.update': (run: CommandRun) => saveAgent(run, true),
};
