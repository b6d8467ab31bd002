import type { RefObject } from 'react';
import type { BrivetChatSession } from '../../areas/behaviour/engine/session';
import { warmReplyClient } from '../../areas/behaviour/engine/replyWarmUp';
import { warmMarkdown } from '../../areas/data/messages/markdownCache';
import { stoppableRemoteRuns } from '../../areas/behaviour/remote/remoteRuns';
import type { ConversationContext, SessionState } from '../../areas/data/conversations/types';
import type { ChatScope, LocalChatMessage } from '../../areas/data/journal/records';
import type { Conversation } from '../../areas/data/workspace/types';
import { Composer, type ComposerProps } from './composer/Composer';
import { draftKey } from './composer/draftStorage';
import type { SuggestionSources } from './composer/suggestions';
import { ConversationSetupCard } from './ConversationSetupCard';
import { CurrentTask, type CurrentTaskProps } from './CurrentTask';
import { answerPending, reviewableRequest } from './currentTask';
import { DeletionApproval } from './moderation/ConversationModeration';
import type { ChannelInvites } from './NonMemberNotices';
import { SelectionBar } from './SelectionBar';
import type { MessageSelection } from './selection/useMessageSelection';
import { composerLabel, type Permissions, type ShownWorkspace } from './viewModel';

interface FooterProps {
  scope: ChatScope;
  conversation: Conversation;
  title: string;
  snapshot: ShownWorkspace;
  session: BrivetChatSession;
  context: () => ConversationContext;
  state: SessionState;
  messages: readonly LocalChatMessage[];
  permissions: Permissions;
  selection: MessageSelection;
  importing: boolean;
  error: string | undefined;
  onError: (error: string | undefined) => void;
  task: CurrentTaskProps['task'];
  request: LocalChatMessage | undefined;
  tasksError: string | undefined;
  brivetName: string;
  onAnswered: () => void;
  composerRef: RefObject<HTMLTextAreaElement | null>;
  send: (text: string) => Promise<boolean>;
  references: ComposerProps['references'];
  sources: SuggestionSources;
  folderSearch: { loading: boolean; failed: boolean };
  onFolderReference: () => void;
  invites: ChannelInvites | undefined;
  /** The line above the composer naming the message the next send replies to. */
  replyTargetLine: string | undefined;
  onClearReplyTarget: () => void;
}

/** What a send draws and asks for, readied while the person writes: each once, in a task of its own. */
function readySend(): void {
  setTimeout(warmMarkdown, 0);
  void warmReplyClient();
}

/** Below the messages: the setup card, the error, the task, a deletion to approve, and the composer or the selection's bar. */
export function ConversationFooter(props: FooterProps) {
  const { conversation, session, context, state, messages, permissions, selection, task, request } = props;
  const moderation = { session, snapshot: props.snapshot, context, onError: props.onError };
  const targetLine = props.replyTargetLine;
  return (
    <div className="mx-auto flex w-full max-w-4xl flex-col gap-2 px-6 pb-4 pt-2">
      {!permissions.managerView && !selection.selecting && (
        <ConversationSetupCard
          conversation={conversation}
          messages={messages}
          send={props.send}
          session={session}
          blocked={state.busy || state.loading || props.importing}
        />
      )}
      {/* A failed read of the saved tasks is the session's error too: said once, where the task would show. */}
      {props.error && props.error !== props.tasksError && (
        <p role="alert" className="rounded-medium bg-danger-50 px-3 py-2 text-sm text-danger">
          {props.error}
        </p>
      )}
      {!selection.selecting && (
        <CurrentTask
          session={session}
          context={context}
          state={state}
          task={task}
          brivetName={props.brivetName}
          request={request}
          reviewable={reviewableRequest(messages, request, conversation, task)}
          tasksError={props.tasksError}
          disabled={permissions.managerView}
          composerRef={props.composerRef}
          onError={props.onError}
          onAnswered={props.onAnswered}
        />
      )}
      {state.deletionApproval && !permissions.managerView && (
        <DeletionApproval
          {...moderation}
          card={state.deletionApproval}
          conversation={conversation}
          title={props.title}
        />
      )}
      {selection.selecting ? (
        <SelectionBar selection={selection} moderates={permissions.moderates} deletionDisabled={state.busy} />
      ) : (
        // A pending answer is written in the task's card, which stands in for the composer.
        !permissions.managerView &&
        !answerPending(task) && (
          <Composer
            draftKey={draftKey(props.scope, conversation.id)}
            onFolderReference={props.onFolderReference}
            folderSearch={props.folderSearch}
            label={composerLabel(conversation, props.title)}
            references={props.references}
            sources={props.sources}
            busy={state.busy || stoppableRemoteRuns(state.remoteRuns).length > 0}
            blocked={state.loading || props.importing}
            onSend={props.send}
            onStop={() => session.stop()}
            onError={props.onError}
            onWriting={readySend}
            textareaRef={props.composerRef}
            invites={props.invites}
            {...(targetLine
              ? {
                  replyTarget: {
                    line: targetLine,
                    ended: targetLine === 'Discussion ended',
                    onClear: props.onClearReplyTarget,
                  },
                }
              : {})}
          />
        )
      )}
    </div>
  );
}
