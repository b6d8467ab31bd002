// The Brivet command language: one JSON request over the workspace, run for
// the owner (the command socket) or for a Brivet (its reply's tool action).
import { sameScope, chatScope } from '../../data/workspace/scope';
import { workspaceModeratorIds } from '../../data/workspace/rules';
import { agentContext } from './agentContext';
import { AGENT_SAVE_COMMANDS } from './agentCommands';
import { BEHAVIOR_COMMANDS } from './behaviorCommands';
import { readRequest } from './checks';
import type { BrivetCliContext } from './context';
import { MESSAGE_COMMANDS } from './messageCommands';
import { applyZeusPolicy, visibleConversations, type CommandRun } from './run';
import { DEFAULT_CLI_SERVICES, type CliServices, type CliSessions } from './services';

function showWorkspace(run: CommandRun) {
  applyZeusPolicy(run);
  const { workspace } = run.snapshot;
  return Promise.resolve({ ...workspace, moderatorIds: workspaceModeratorIds(workspace), actorId: run.actorId });
}

function listAgents(run: CommandRun) {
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

function listConversations(run: CommandRun) {
  applyZeusPolicy(run);
  return Promise.resolve(visibleConversations(run).map(({ id, kind, name }) => ({ id, kind, name })));
}

const COMMANDS = {
  'workspace.show': showWorkspace,
  'agents.list': listAgents,
  'agents.context': agentContext,
  ...AGENT_SAVE_COMMANDS,
  'conversations.list': listConversations,
  ...BEHAVIOR_COMMANDS,
  ...MESSAGE_COMMANDS,
};

export type CliCommand = keyof typeof COMMANDS;

/** Each command's result record, as it goes back over the socket or to the Brivet's turn. */
export type CliResults = { [C in CliCommand]: Awaited<ReturnType<(typeof COMMANDS)[C]>> };

/** A command's result together with the command that made it. */
export type CliOutcome = { [C in CliCommand]: { command: C; result: CliResults[C] } }[CliCommand];

const HANDLERS: { [C in CliCommand]: (run: CommandRun) => Promise<CliResults[C]> } = COMMANDS;

function isCommand(command: unknown): command is CliCommand {
  return typeof command === 'string' && Object.hasOwn(COMMANDS, command);
}

async function runCommand<C extends CliCommand>(
  command: C,
  run: CommandRun,
): Promise<{ [K in C]: { command: K; result: CliResults[K] } }[C]> {
  const result = await HANDLERS[command](run);
  return { command, result };
}

/** Runs one request; fails with the refusal's sentence. */
export async function runBrivetCli(
  services: CliServices,
  input: unknown,
  context?: BrivetCliContext,
): Promise<CliOutcome> {
  const request = readRequest(input);
  const snapshot = await services.snapshot();
  const scope = chatScope(snapshot);
  if (
    context &&
    (!sameScope(scope, context.scope) || !snapshot.brivets.some((brivet) => brivet.id === context.brivetId))
  ) {
    throw new Error('The Brivet or workspace changed.');
  }
  const { command } = request;
  if (!isCommand(command)) throw new Error('Unknown Brivet command.');
  return runCommand(command, {
    command,
    request,
    context,
    snapshot,
    scope,
    actorId: context?.brivetId ?? snapshot.me.id,
    services,
  });
}

/** Runs one request and resolves with its result record. */
export async function executeBrivetCliWith(
  services: CliServices,
  input: unknown,
  context?: BrivetCliContext,
): Promise<CliOutcome['result']> {
  return (await runBrivetCli(services, input, context)).result;
}

// A Brivet's call reads, sends and deletes messages through its own turn (the
// context), never through a conversation's session.
const BRIVET_CLI_SERVICES: CliServices = {
  ...DEFAULT_CLI_SERVICES,
  session: () => Promise.reject(new Error('A Brivet reaches messages only through its own turn.')),
};

/** Runs one command for a Brivet answering a message. */
export function executeBrivetCli(request: unknown, context: BrivetCliContext): Promise<CliOutcome> {
  return runBrivetCli(BRIVET_CLI_SERVICES, request, context);
}

/** Runs one command as the owner, reaching conversations through `sessions`. */
export function executeOwnerCli(sessions: CliSessions, request: unknown): Promise<CliOutcome['result']> {
  return executeBrivetCliWith({ ...DEFAULT_CLI_SERVICES, session: sessions }, request);
}
