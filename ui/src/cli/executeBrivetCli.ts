// The Brivet command language: one JSON request over the workspace, run for
// the owner (the command socket) or for a Brivet (its reply's tool action).
import { sameScope, chatScope } from '../workspace/scope';
import { workspaceModeratorIds } from '../workspace/rules';
import { agentContext } from './agentContext';
import { AGENT_SAVE_COMMANDS } from './agentCommands';
import { BEHAVIOR_COMMANDS } from './behaviorCommands';
import { readRequest } from './checks';
import type { BrivetCliContext } from './context';
import { MESSAGE_COMMANDS } from './messageCommands';
import { applyZeusPolicy, visibleConversations, type CommandRun } from './run';
import { DEFAULT_CLI_SERVICES, type CliServices, type CliSessions } from './services';

type CommandHandler = (run: CommandRun) => Promise<unknown>;

function showWorkspace(run: CommandRun): Promise<unknown> {
  applyZeusPolicy(run);
  const { workspace } = run.snapshot;
  return Promise.resolve({ ...workspace, moderatorIds: workspaceModeratorIds(workspace), actorId: run.actorId });
}

function listAgents(run: CommandRun): Promise<unknown> {
  applyZeusPolicy(run);
  const { brivets, orgChart } = run.snapshot;
  return Promise.resolve(
    brivets.map(({ id, handle, displayName, presence, roleId, title }) => ({
      id,
      handle,
      displayName,
      presence,
      roleId,
      title,
      managerId: orgChart.find((entry) => entry.id === id)?.managerId,
    })),
  );
}

function listConversations(run: CommandRun): Promise<unknown> {
  applyZeusPolicy(run);
  return Promise.resolve(visibleConversations(run).map(({ id, kind, name }) => ({ id, kind, name })));
}

const COMMANDS: Record<string, CommandHandler> = {
  'workspace.show': showWorkspace,
  'agents.list': listAgents,
  'agents.context': agentContext,
  ...AGENT_SAVE_COMMANDS,
  'conversations.list': listConversations,
  ...BEHAVIOR_COMMANDS,
  ...MESSAGE_COMMANDS,
};

/** Runs one request; fails with the refusal's sentence. */
export async function executeBrivetCliWith(
  services: CliServices,
  input: unknown,
  context?: BrivetCliContext,
): Promise<unknown> {
  const request = readRequest(input);
  const snapshot = await services.snapshot();
  const scope = chatScope(snapshot);
  if (
    context &&
    (!sameScope(scope, context.scope) || !snapshot.brivets.some((brivet) => brivet.id === context.brivetId))
  ) {
    throw new Error('The Brivet or workspace changed.');
  }
  const command = typeof request.command === 'string' ? request.command : '';
  const handler = Object.hasOwn(COMMANDS, command) ? COMMANDS[command] : undefined;
  if (!handler) throw new Error('Unknown Brivet command.');
  return handler({
    command,
    request,
    context,
    snapshot,
    scope,
    actorId: context?.brivetId ?? snapshot.me.id,
    services,
  });
}

// A Brivet's call reads, sends and deletes messages through its own turn (the
// context), never through a conversation's session.
const BRIVET_CLI_SERVICES: CliServices = {
  ...DEFAULT_CLI_SERVICES,
  session: () => Promise.reject(new Error('A Brivet reaches messages only through its own turn.')),
};

/** Runs one command for a Brivet answering a message. */
export function executeBrivetCli(request: unknown, context: BrivetCliContext): Promise<unknown> {
  return executeBrivetCliWith(BRIVET_CLI_SERVICES, request, context);
}

/** Runs one command as the owner, reaching conversations through `sessions`. */
export function executeOwnerCli(sessions: CliSessions, request: unknown): Promise<unknown> {
  return executeBrivetCliWith({ ...DEFAULT_CLI_SERVICES, session: sessions }, request);
}
