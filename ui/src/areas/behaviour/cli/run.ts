// One command as it runs: the request, the fresh snapshot it reads, and who acts.
import type { ChatScope } from '../../data/journal/records';
import { throwIfAborted } from '../../../kit/stopping';
import { canViewConversation, isConversationMember } from '../../data/workspace/rules';
import type { Conversation, DerivedWorkspaceSnapshot } from '../../data/workspace/types';
import { checkCliZeusPolicy } from './checks';
import type { BrivetCliContext, CliRequest } from './context';
import type { CliServices } from './services';

export interface CommandRun {
  command: string;
  request: CliRequest;
  context: BrivetCliContext | undefined;
  snapshot: DerivedWorkspaceSnapshot;
  scope: ChatScope;
  /** The acting Brivet, or the owner without a context. */
  actorId: string;
  services: CliServices;
}

export function isVisible(run: CommandRun, conversation: Conversation): boolean {
  return run.context
    ? isConversationMember(conversation, run.context.brivetId)
    : canViewConversation(run.snapshot, conversation);
}

export function visibleConversations(run: CommandRun): Conversation[] {
  return run.snapshot.conversations.filter((conversation) => isVisible(run, conversation));
}

export function applyZeusPolicy(run: CommandRun, deletionCount?: number): void {
  checkCliZeusPolicy(run.snapshot.workspace, run.context?.brivetId, run.command, deletionCount);
}

export function stopIfAborted(signal: AbortSignal | undefined): void {
  if (signal) throwIfAborted(signal);
}
