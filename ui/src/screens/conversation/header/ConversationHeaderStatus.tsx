import { Button } from '@heroui/react';
import { useMemo } from 'react';
import { LuSquare } from 'react-icons/lu';
import { canEndDiscussion } from '../../../areas/behaviour/engine/discussionRules';
import { brivetChatSession } from '../../../areas/behaviour/engine/registry';
import { stoppableRemoteRuns } from '../../../areas/behaviour/remote/remoteRuns';
import { chatScope } from '../../../areas/data/workspace/scope';
import { conversationContext } from '../../../areas/data/conversations/conversationContext';
import type { Conversation, DerivedWorkspaceSnapshot } from '../../../areas/data/workspace/types';
import { currentSnapshot, useWorkspaceParts } from '../../../areas/data/workspace/useWorkspace';
import type { LocalChatMessage } from '../../../areas/data/journal/records';
import { useSessionState } from '../useSessionState';
import { canStopReplies, headerStatus } from './headerStatus';

export interface ConversationHeaderStatusProps {
  conversation: Conversation;
}

type HeaderWorkspace = Pick<DerivedWorkspaceSnapshot, 'workspace' | 'me' | 'brivets' | 'orgChart'>;

/** Whether a Brivet's reply shows as working: the newest messages are looked at first. */
function hasWorkingReply(messages: readonly LocalChatMessage[]): boolean {
  for (let index = messages.length - 1; index >= 0; index -= 1) {
    const message = messages[index]!;
    if (message.status === 'working' && message.role === 'assistant' && !message.deleted) return true;
  }
  return false;
}

/** The header's live line: who is answering, who waits, and the stop button. */
export function ConversationHeaderStatus({ conversation }: ConversationHeaderStatusProps) {
  const snapshot = useWorkspaceParts('workspace', 'me', 'brivets', 'orgChart');
  return snapshot ? <HeaderStatusLine snapshot={snapshot} conversation={conversation} /> : null;
}

function HeaderStatusLine({ snapshot, conversation }: { snapshot: HeaderWorkspace; conversation: Conversation }) {
  const { workspace, me } = snapshot;
  const scope = useMemo(() => chatScope({ workspace, me }), [workspace, me]);
  const session = useMemo(() => brivetChatSession(scope, conversation.id), [scope, conversation.id]);
  const state = useSessionState(session);
  const names = useMemo(() => new Map(snapshot.brivets.map((brivet) => [brivet.id, brivet.displayName])), [snapshot]);
  const partner =
    conversation.kind === 'dm'
      ? snapshot.brivets.find(
          (brivet) => brivet.id !== snapshot.me.id && conversation.participantIds.includes(brivet.id),
        )
      : undefined;
  const input = {
    busy: state.busy,
    direct: conversation.kind === 'dm',
    events: state.events,
    capabilities: state.capabilities,
    nameOf: (id: string) => names.get(id),
    participant: partner,
    ...(state.discussion ? { discussion: state.discussion } : {}),
  };
  const discussion = state.discussion;
  const mayEnd =
    discussion !== undefined && canEndDiscussion(conversation, snapshot.orgChart, snapshot.me.id, discussion);
  // The context is read when the press comes, from the workspace as it is then.
  const endDiscussion = (rootId: string) => {
    const current = currentSnapshot();
    if (current) session.endDiscussion(conversationContext(current, conversation), rootId);
  };
  const line = headerStatus(input);
  // A reply's working row pulses already; a second pulse would only cost the window frames.
  const rowPulses = useMemo(() => hasWorkingReply(state.messages), [state.messages]);
  const member = conversation.participantIds.includes(snapshot.me.id);
  return (
    <div className="flex min-w-0 items-center gap-2">
      {line && (
        <span role="status" className={`${rowPulses ? '' : 'chat-status--pulse '}truncate text-xs text-default-500`}>
          {line}
        </span>
      )}
      {mayEnd && (
        <Button size="sm" variant="flat" color="warning" onPress={() => endDiscussion(discussion.rootId)}>
          End Discussion
        </Button>
      )}
      {canStopReplies({ ...input, stoppableRemoteRuns: stoppableRemoteRuns(state.remoteRuns).length > 0 }, member) && (
        <Button
          size="sm"
          variant="flat"
          aria-label="Stop regular Brivet replies in this conversation"
          title="Stop regular Brivet replies in this conversation"
          startContent={<LuSquare aria-hidden className="size-3 fill-current" />}
          onPress={() => session.stop()}
        >
          Stop
        </Button>
      )}
    </div>
  );
}
