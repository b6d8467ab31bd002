import { useCallback, useLayoutEffect, useMemo, useRef, useState } from 'react';
import { usePersistedState } from '../../kit/usePersistedState';
import { CONVERSATION_SHOWN_MARK, useStartMark } from '../../kit/useStartMark';
import { isHierarchicalManager } from '../../areas/data/workspace/rules';
import type { Conversation } from '../../areas/data/workspace/types';
import { useWorkspace, useWorkspaceParts } from '../../areas/data/workspace/useWorkspace';
import type { ReportedPreview } from '../../areas/data/workspace/workspaceStore';
import { ConversationFooter } from './ConversationFooter';
import { ConversationNotices } from './ConversationNotices';
import { answerPending } from './currentTask';
import { MessageList, type CentreRequest } from './MessageList';
import type { ProjectSummary } from './references';
import { MessageTraceViewer } from './trace/MessageTraceViewer';
import { SoulChoice } from './SoulChoice';
import { useSoulSetup } from './useSoulSetup';
import { usePaneSelection } from './selection/usePaneSelection';
import { useShownMessages } from './shownMessages';
import { useChannelInvites } from './useChannelInvites';
import { useComposerAfterAnswer } from './useComposerAfterAnswer';
import { useComposerSources } from './useComposerSources';
import { useConversationSession } from './useConversationSession';
import { useHistoryImport } from './useHistoryImport';
import { useMessageOperations } from './useMessageOperations';
import { useMessageReferences } from './useMessageReferences';
import { useMessageRows } from './messageRows';
import { useShownTask } from './useShownTask';
import {
  conversationPermissions,
  memberDirectory,
  replyTargetLine,
  type Permissions,
  type ShownWorkspace,
  sameChannels,
  workspaceChannels,
} from './viewModel';

export interface ConversationViewProps {
  conversation: Conversation;
  title: string;
  projects?: readonly ProjectSummary[];
  onOpenBrivet: (brivetId: string) => void;
  onOpenParticipant: (participantId: string) => void;
  onOpenConversation: (conversationId: string) => void;
  onOpenProject?: (projectId: string) => void;
  /** The conversation's newest message as the conversation list shows it. */
  onPreview?: (preview: ReportedPreview) => void;
}

const NO_PROJECTS: readonly ProjectSummary[] = [];

/** The main pane of a conversation: its messages and the composer. */
export function ConversationView(props: ConversationViewProps) {
  // The parts of the workspace the conversation shows. The channels are
  // followed by what they are, not by their previews and unread counts, which
  // change with every message anywhere.
  const parts = useWorkspaceParts('workspace', 'me', 'participants', 'brivets', 'orgChart');
  const channels = useWorkspace(workspaceChannels, sameChannels);
  const snapshot = useMemo<ShownWorkspace | undefined>(
    () => (parts ? { ...parts, conversations: channels } : undefined),
    [parts, channels],
  );
  const permissions = useMemo(
    () => (snapshot ? conversationPermissions(snapshot, props.conversation) : undefined),
    [snapshot, props.conversation],
  );
  if (!snapshot || !permissions) return null;
  if (!permissions.mayView) {
    return (
      <p className="m-auto p-6 text-sm text-default-500" role="note">
        You are not a member of this conversation.
      </p>
    );
  }
  return <ConversationPane {...props} snapshot={snapshot} permissions={permissions} />;
}

interface PaneProps extends ConversationViewProps {
  snapshot: ShownWorkspace;
  permissions: Permissions;
}

interface PaneProps extends ConversationViewProps {
  snapshot: ShownWorkspace;
  permissions: Permissions;
}

function ConversationPane(props: PaneProps) {
  const { conversation, snapshot, title, permissions, projects = NO_PROJECTS } = props;
  const { scope, session, state, context, currentContext } = useConversationSession(conversation, snapshot);
  const { shownMessages, catchingUp } = useShownMessages(state.messages);
  useStartMark(CONVERSATION_SHOWN_MARK, !state.loading && !catchingUp);
  const [viewError, setViewError] = useState<string>();
  const [traceMessageId, setTraceMessageId] = useState<string>();
  // A message of the open discussion the next send replies to, inside that discussion.
  const [replyTarget, setReplyTarget] = useState<string>();
  const [centreRequest, setCentreRequest] = useState<CentreRequest>();
  const [privacyDismissed, setPrivacyDismissed] = usePersistedState('brivet.conversation-privacy-dismissed.v1', false);
  const composerRef = useRef<HTMLTextAreaElement>(null);

  const { references, referencesOf } = useMessageReferences(snapshot, conversation, projects, shownMessages);
  const members = useMemo(() => memberDirectory(snapshot), [snapshot]);
  const { request, task, messages, taskReplyId, tasksError } = useShownTask(
    scope,
    conversation,
    snapshot.me.id,
    shownMessages,
    props.onPreview,
  );
  const latestProps = useRef(props);
  useLayoutEffect(() => {
    latestProps.current = props;
  });
  const openBrivetPage = useCallback((brivetId: string) => latestProps.current.onOpenBrivet(brivetId), []);
  const mayChooseSoul = useCallback(
    (brivetId: string) => isHierarchicalManager(snapshot.orgChart, snapshot.me.id, brivetId),
    [snapshot.orgChart, snapshot.me.id],
  );
  const soulSetup = useSoulSetup(
    session,
    state.modelSetupRequest,
    snapshot.brivets,
    mayChooseSoul,
    setViewError,
    openBrivetPage,
  );
  const invites = useChannelInvites(conversation, snapshot, setViewError);
  const { importing, importNote, importProgress, importHistory } = useHistoryImport(
    session,
    conversation.id,
    state.busy || state.loading,
    // Older messages take their place by time, above what is shown. A reader
    // at the newest message stays there; one reading further up is brought
    // to the first of them.
    (messageId) => setCentreRequest({ messageId, unlessFollowing: true }),
  );

  const selectionDisabled = permissions.managerView || state.loading || importing;
  const { selection, selectedSet, messageById } = usePaneSelection(
    session,
    context,
    messages,
    snapshot.me.id,
    permissions,
    { disabled: selectionDisabled, deletionDisabled: state.busy },
  );
  const operations = useMessageOperations(session, context, {
    navigation: props,
    selection,
    setUpSoul: soulSetup.setUp,
    discussion: state.discussion,
    showTrace: setTraceMessageId,
    showMessage: (id) => setCentreRequest({ messageId: id }),
    replyInDiscussion: (id) => {
      setReplyTarget(id);
      composerRef.current?.focus();
    },
    onError: setViewError,
  });

  const renderMessage = useMessageRows({
    session,
    context,
    currentContext,
    snapshot,
    conversation,
    state,
    messages,
    members,
    messageById,
    referencesOf,
    operations,
    permissions,
    selection,
    selectedSet,
    selectionDisabled,
    soulSetupLabel: soulSetup.labelFor,
    importing,
    task,
    taskReplyId,
    invites,
    onError: setViewError,
  });
  const targetLine = replyTargetLine(state.discussion, replyTarget);

  const { wantFolders, folderSearch, sources } = useComposerSources(scope, conversation, snapshot, projects);
  const send = useCallback(
    async (text: string) => {
      setViewError(undefined);
      const target = replyTarget;
      const accepted = await session.send(context(), text, target);
      // Cleared only when no other message was chosen while the send ran.
      if (accepted && target !== undefined) setReplyTarget((current) => (current === target ? undefined : current));
      return accepted;
    },
    [session, context, replyTarget],
  );
  const onAnswered = useComposerAfterAnswer(answerPending(task), composerRef);
  const clearReplyTarget = useCallback(() => setReplyTarget(undefined), []);

  const empty = !state.loading && !catchingUp && messages.length === 0;
  return (
    <div className="flex min-h-0 flex-1 flex-col">
      <ConversationNotices
        managerView={permissions.managerView}
        privacyDismissed={privacyDismissed}
        onDismissPrivacy={() => setPrivacyDismissed(true)}
        importing={importing}
        importProgress={importProgress}
        importNote={importNote}
        importDisabled={state.busy || state.loading || importing}
        onImport={importHistory}
      />
      {(state.loading || catchingUp) && messages.length === 0 ? (
        <p role="status" className="m-auto text-sm text-default-500">
          Loading local history…
        </p>
      ) : empty ? (
        <p className="m-auto max-w-md px-6 text-center text-sm text-default-500">
          {conversation.purpose === 'org-chart'
            ? 'Try “Create a Design pod” or ask who reports to a manager.'
            : 'Member Brivets evaluate new messages against their behavior. They can respond, act, or stay silent. Extroversion controls ordinary group participation.'}
        </p>
      ) : (
        <MessageList
          messages={messages}
          settling={state.loading || importing}
          renderMessage={renderMessage}
          followKey={`${state.busy}|${task?.id ?? ''}:${task?.status ?? ''}|${answerPending(task)}`}
          followInputOf={composerRef}
          onScroll={selection.cancelPress}
          centreRequest={centreRequest}
        />
      )}
      <ConversationFooter
        scope={scope}
        conversation={conversation}
        title={title}
        snapshot={snapshot}
        session={session}
        context={context}
        state={state}
        messages={messages}
        permissions={permissions}
        selection={selection}
        importing={importing}
        error={selection.error ?? state.error ?? viewError}
        onError={setViewError}
        task={task}
        request={request}
        tasksError={tasksError}
        brivetName={(task && members.get(task.brivetId)?.name) ?? 'Brivet'}
        onAnswered={onAnswered}
        composerRef={composerRef}
        send={send}
        references={references}
        sources={sources}
        folderSearch={folderSearch}
        onFolderReference={wantFolders}
        invites={invites}
        replyTargetLine={targetLine}
        onClearReplyTarget={clearReplyTarget}
      />
      {soulSetup.choosing && (
        <SoulChoice choice={soulSetup.choosing} onError={setViewError} onClose={soulSetup.endChoice} />
      )}
      {traceMessageId && (
        <MessageTraceViewer
          key={JSON.stringify([scope.apiOrigin, scope.workspaceId, scope.userId, conversation.id, traceMessageId])}
          scope={scope}
          conversationId={conversation.id}
          messageId={traceMessageId}
          onClose={() => setTraceMessageId(undefined)}
        />
      )}
    </div>
  );
}
