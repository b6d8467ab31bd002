import { useCallback, useDeferredValue, useEffect, useLayoutEffect, useMemo, useRef, useState } from 'react';
import { brivetChatSession } from '../../areas/behaviour/engine/registry';
import { warmReplyPath } from '../../areas/behaviour/engine/replyWarmUp';
import type { BrivetChatSession } from '../../areas/behaviour/engine/session';
import type { LocalChatMessage } from '../../areas/data/journal/records';
import { errorMessage } from '../../kit/errorMessage';
import { usePersistedState } from '../../kit/usePersistedState';
import { inviteToChannel } from '../../areas/data/workspace/channels';
import { importLegacyHistory, type ImportProgress } from '../../areas/data/workspace/history';
import { showingConversation } from '../../areas/data/workspace/unreadCounts';
import { canManageChannel, isHierarchicalManager } from '../../areas/data/workspace/rules';
import { useScopeDirectorySettings } from '../../areas/behaviour/projects/channelFolders';
import { useDirectorySuggestions } from '../../areas/behaviour/projects/useDirectorySuggestions';
import { chatScope } from '../../areas/data/workspace/scope';
import { conversationContext } from '../../areas/data/conversations/conversationContext';
import { canStopParticipant } from '../../areas/behaviour/engine/discussionRules';
import { projectMentionOptions } from '../../areas/data/workspace/mentionTriggers';
import { discussionChainId } from '../../areas/data/conversations/events';
import type { ConversationContext } from '../../areas/data/conversations/types';
import type { Conversation, DerivedWorkspaceSnapshot } from '../../areas/data/workspace/types';
import { currentSnapshot, useWorkspace, useWorkspaceParts } from '../../areas/data/workspace/useWorkspace';
import type { ReportedPreview } from '../../areas/data/workspace/workspaceStore';
import { copyText } from '../../kit/clipboard';
import { Composer } from './composer/Composer';
import { draftKey } from './composer/draftStorage';
import type { SuggestionSources } from './composer/suggestions';
import { ConversationNotices } from './ConversationNotices';
import { CurrentTask } from './CurrentTask';
import {
  answerPending,
  currentTask,
  hiddenMessageIds,
  latestOwnerRequest,
  reviewableRequest,
  workingReply,
} from './currentTask';
import { stoppableRemoteRuns } from '../../areas/behaviour/remote/remoteRuns';
import { replyActivities, taskActivities } from '../../areas/behaviour/remote/taskActivities';
import { useConversationTasks } from './useConversationTasks';
import { ConversationSetupCard } from './ConversationSetupCard';
import { MessageItem, type MessageOperations } from './MessageItem';
import { MessageList, type CentreRequest } from './MessageList';
import type { ChannelInvites } from './NonMemberNotices';
import { DeletionApproval, ZeusRequest } from './moderation/ConversationModeration';
import { conversationReferences, referencesKey, referenceTarget, type ProjectSummary } from './references';
import { detailPageLinks, detailPageReference } from './detailPageReference';
import { SelectionBar } from './SelectionBar';
import { useMessageSelection } from './selection/useMessageSelection';
import { MessageTraceViewer } from './trace/MessageTraceViewer';
import { useSessionState } from './useSessionState';
import { SoulChoice } from './SoulChoice';
import { useSoulSetup } from './useSoulSetup';
import {
  composerLabel,
  conversationPermissions,
  deletableMessageIds,
  isDeletableMessage,
  messageLookup,
  discussionMessageIds,
  queuedFor,
  replyTargetLine,
  newestPreview,
  retryableMessageIds,
  type Permissions,
  discussionParentOf,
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

/** Messages arriving by the hundred, or the newest message's body growing by pages of text. */
const LARGE_CHANGE_MESSAGES = 100;
const LARGE_CHANGE_CHARACTERS = 16 * 1024;

function largeChange(shown: readonly LocalChatMessage[], next: readonly LocalChatMessage[]): boolean {
  if (shown === next) return false;
  if (next.length - shown.length >= LARGE_CHANGE_MESSAGES) return true;
  const before = shown.at(-1);
  const after = next.at(-1);
  return (
    before !== undefined &&
    after !== undefined &&
    before.id === after.id &&
    after.body.length - before.body.length >= LARGE_CHANGE_CHARACTERS
  );
}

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

function ConversationPane(props: PaneProps) {
  const { conversation, snapshot, title, permissions, projects = NO_PROJECTS } = props;
  const scope = useMemo(() => chatScope(snapshot), [snapshot]);
  // The registry keeps one session per scope and conversation: the same values give the same session.
  const session: BrivetChatSession = useMemo(() => brivetChatSession(scope, conversation.id), [scope, conversation.id]);
  const state = useSessionState(session);
  // A large change (a channel's history arriving, a long reply finishing) is
  // drawn in a render of its own, which the page cuts into slices between
  // frames and input, so it never holds the window for the whole drawing. A
  // message added, changed or removed otherwise shows at once.
  const deferredMessages = useDeferredValue(state.messages);
  const shownMessages = largeChange(deferredMessages, state.messages) ? deferredMessages : state.messages;
  const catchingUp = shownMessages !== state.messages;
  const [viewError, setViewError] = useState<string>();
  const [traceMessageId, setTraceMessageId] = useState<string>();
  // A message of the open discussion the next send replies to, inside that discussion.
  const [replyTarget, setReplyTarget] = useState<string>();
  const [importing, setImporting] = useState(false);
  const [importNote, setImportNote] = useState<string>();
  const [importProgress, setImportProgress] = useState<ImportProgress>();
  const [privacyDismissed, setPrivacyDismissed] = usePersistedState('brivet.conversation-privacy-dismissed.v1', false);
  const composerRef = useRef<HTMLTextAreaElement>(null);

  useEffect(() => {
    session.load().catch(() => undefined); // the session shows its own failure
  }, [session]);
  // Shown here, the conversation's new messages are read as they come.
  useEffect(() => showingConversation(conversation.id), [conversation.id]);
  // The first send finds its reply's script loaded.
  useEffect(() => void warmReplyPath(), []);

  // Every operation reads the whole workspace as it is when it runs; the
  // context is put together once per change of the workspace, not once per
  // operation or drawn message.
  const contextCache = useRef<{
    from?: DerivedWorkspaceSnapshot;
    conversation?: Conversation;
    context?: ConversationContext;
  }>({});
  const contextOf = useCallback((conversation: Conversation): ConversationContext => {
    const cache = contextCache.current;
    const from = currentSnapshot() ?? cache.from;
    if (!from) throw new Error('The workspace is not loaded.');
    if (cache.context && cache.from === from && cache.conversation === conversation) return cache.context;
    const context = conversationContext(from, conversation);
    contextCache.current = { from, conversation, context };
    return context;
  }, []);
  // What a drawn message asks of the context (may a discussion start) follows the parts shown.
  const currentContext = useMemo(() => {
    const whole = currentSnapshot();
    return whole && conversationContext(whole, conversation);
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [conversation, snapshot]);
  const latest = useRef({ conversation, props });
  useLayoutEffect(() => {
    latest.current = { conversation, props };
  });
  const context = useCallback(() => contextOf(latest.current.conversation), [contextOf]);
  // After a relaunch a reply's tool may finish on its host with no turn to see
  // it: the session needs the context its Brivet explains the result in.
  useEffect(() => {
    session.followRemoteRuns(context());
  }, [session, context]);

  const referenceSource = referencesKey(snapshot, conversation, projects);
  const references = useMemo(
    () => conversationReferences(snapshot, conversation, projects),
    // Rebuilt only when what they are made of changes; see referencesKey.
    // eslint-disable-next-line react-hooks/exhaustive-deps
    [referenceSource],
  );
  const detailLinks = useMemo(
    () => detailPageLinks(snapshot, shownMessages, conversation),
    [snapshot, shownMessages, conversation],
  );
  const { brivetId: createdId, displayName: createdName } = detailLinks ?? {};
  const detailReferences = useMemo(
    () =>
      createdId === undefined || createdName === undefined
        ? undefined
        : {
            avatarQuestion: [...references, detailPageReference(createdId, 'Brivet detail page')],
            later: [...references, detailPageReference(createdId, createdName)],
          },
    [references, createdId, createdName],
  );
  const referencesOf = (message: LocalChatMessage) => {
    if (!detailLinks || !detailReferences) return references;
    if (message.id === detailLinks.avatarQuestionId) return detailReferences.avatarQuestion;
    return detailLinks.laterIds.has(message.id) ? detailReferences.later : references;
  };
  const members = useMemo(() => {
    const byId = new Map<string, { name: string; brivet: boolean }>();
    for (const person of [snapshot.me, ...snapshot.participants])
      byId.set(person.id, { name: person.displayName, brivet: false });
    for (const brivet of snapshot.brivets) byId.set(brivet.id, { name: brivet.displayName, brivet: true });
    return byId;
  }, [snapshot]);
  const brivetIds = useMemo(() => new Set(snapshot.brivets.map((brivet) => brivet.id)), [snapshot]);

  const saved = useConversationTasks(scope);
  const request = useMemo(() => latestOwnerRequest(shownMessages, snapshot.me.id), [shownMessages, snapshot.me.id]);
  const task = useMemo(() => currentTask(saved.tasks, request, conversation), [saved.tasks, request, conversation]);
  const messages = useMemo(() => {
    const hidden = hiddenMessageIds(saved.tasks, conversation.id, task);
    return hidden.size === 0 ? shownMessages : shownMessages.filter((message) => !hidden.has(message.id));
  }, [saved.tasks, conversation.id, task, shownMessages]);
  const preview = useMemo(() => newestPreview(messages), [messages]);
  const previewKey = preview && JSON.stringify(preview);
  useEffect(() => {
    if (preview) latest.current.props.onPreview?.(preview);
    // Reported again only when what it says changes.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [previewKey]);
  const taskReplyId = task?.status === 'working' ? workingReply(messages, task)?.id : undefined;
  // Nothing here is built over the whole list on a change of one message:
  // look-ups by id and the deletable ids are made only when asked for.
  const messageById = useMemo(() => messageLookup(messages), [messages]);
  const isDeletable = useCallback(
    (id: string) => {
      const message = messageById(id);
      return message !== undefined && isDeletableMessage(message, snapshot.me.id, permissions);
    },
    [messageById, snapshot.me.id, permissions],
  );
  const deletableIds = useCallback(
    () => deletableMessageIds(messages, snapshot.me.id, permissions),
    [messages, snapshot.me.id, permissions],
  );
  const retryable = useMemo(
    () => (permissions.managerView ? new Set<string>() : retryableMessageIds(messages, conversation, brivetIds)),
    [messages, conversation, brivetIds, permissions.managerView],
  );
  const openBrivetPage = useCallback((brivetId: string) => latest.current.props.onOpenBrivet(brivetId), []);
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
  const queued = useMemo(() => queuedFor(state.events, (id) => members.get(id)?.name), [state.events, members]);

  const [centreRequest, setCentreRequest] = useState<CentreRequest>();

  const [inviting, setInviting] = useState<string>();
  const invitingRef = useRef(false);
  const invite = useCallback(
    (participantId: string) => {
      if (invitingRef.current) return;
      invitingRef.current = true;
      setInviting(participantId);
      setViewError(undefined);
      // The workspace store derives the new membership from the write.
      inviteToChannel(conversation.id, participantId)
        .catch((error: unknown) => setViewError(errorMessage(error)))
        .finally(() => {
          invitingRef.current = false;
          setInviting(undefined);
        });
    },
    [conversation.id],
  );
  const invites = useMemo<ChannelInvites | undefined>(
    () =>
      conversation.kind === 'channel'
        ? {
            channel: conversation,
            people: [snapshot.me, ...snapshot.participants, ...snapshot.brivets],
            canInvite: canManageChannel(conversation, snapshot.me.id),
            inviting,
            invite,
          }
        : undefined,
    [conversation, snapshot.me, snapshot.participants, snapshot.brivets, inviting, invite],
  );

  const selectionDisabled = permissions.managerView || state.loading || importing;
  const selection = useMessageSelection({
    isDeletable,
    deletableIds,
    disabled: selectionDisabled,
    deletionDisabled: state.busy,
    deleteMessages: useCallback(
      (ids: string[]) => session.deleteMessages(context(), ids, `ui:${crypto.randomUUID()}`),
      [session, context],
    ),
  });
  const selectedSet = useMemo(() => new Set(selection.selectedIds), [selection.selectedIds]);

  // The rows' operations stay one object for the conversation's life: they
  // read what changes (the selection, the open discussion) when they run, so
  // a change of one message or of the workspace draws no other row again.
  const running = useRef({ selection, setUpSoul: soulSetup.setUp, discussion: state.discussion });
  useLayoutEffect(() => {
    running.current = { selection, setUpSoul: soulSetup.setUp, discussion: state.discussion };
  });

  const openReference = useCallback((href: string) => {
    const target = referenceTarget(href);
    const { props: current } = latest.current;
    if (target?.kind === 'brivet') current.onOpenBrivet(target.id);
    else if (target?.kind === 'participant') current.onOpenParticipant(target.id);
    else if (target?.kind === 'channel') current.onOpenConversation(target.id);
    else if (target?.kind === 'project') current.onOpenProject?.(target.id);
  }, []);

  const operations = useMemo<MessageOperations>(
    () => ({
      openReference,
      openBrivet: (id) => latest.current.props.onOpenBrivet(id),
      showTrace: setTraceMessageId,
      copyId: (id) => void copyText(id).catch((error: unknown) => setViewError(errorMessage(error))),
      startSelection: (id) => running.current.selection.start(id),
      toggleSelected: (id) => running.current.selection.toggle(id),
      deleteMessage: (id) => void session.deleteMessage(context(), id),
      discuss: (id) => void session.discussMessage(context(), id),
      showMessage: (id) => setCentreRequest({ messageId: id }),
      replyInDiscussion: (id) => {
        setReplyTarget(id);
        composerRef.current?.focus();
      },
      retry: (id) => void session.retry(context(), id).catch((error: unknown) => setViewError(errorMessage(error))),
      setUpSoul: (brivetId, messageId) => running.current.setUpSoul(brivetId, messageId),
      stop: () => session.stop(),
      stopDiscussing: (id) => {
        const { discussion } = running.current;
        const sender = session.snapshot().messages.find((message) => message.id === id)?.senderId;
        if (discussion && sender !== undefined) session.stopDiscussing(context(), discussion.rootId, sender);
      },
      selectionProps: selection.messageProps,
    }),
    [openReference, selection.messageProps, session, context],
  );

  const moderation = { session, snapshot, context, onError: setViewError };
  const { discussion } = state;
  const inDiscussion = useMemo(() => discussionMessageIds(discussion), [discussion]);
  const targetLine = replyTargetLine(discussion, replyTarget);
  const stopsDiscussing = (message: LocalChatMessage) =>
    discussion !== undefined &&
    message.turnId === discussionChainId(discussion.id) &&
    canStopParticipant(conversation, snapshot.orgChart, snapshot.me.id, message.senderId);
  const renderMessage = (message: LocalChatMessage) => {
    const sender = members.get(message.senderId);
    const names = queued.get(message.id);
    const mine = message.senderId === snapshot.me.id;
    const zeusRequest = state.zeusRequests[message.id];
    const parent = discussionParentOf(message, messageById);
    return (
      <>
        <MessageItem
          message={message}
          senderName={sender?.name ?? 'Unknown'}
          brivetId={sender?.brivet ? message.senderId : undefined}
          onBehalfOf={message.onBehalfOfBrivetId ? members.get(message.onBehalfOfBrivetId)?.name : undefined}
          mine={mine}
          references={referencesOf(message)}
          operations={operations}
          managerView={permissions.managerView}
          busy={state.busy}
          selecting={selection.selecting}
          selected={selectedSet.has(message.id)}
          deletable={isDeletableMessage(message, snapshot.me.id, permissions)}
          selectionPossible={!selectionDisabled}
          retryable={retryable.has(message.id)}
          soulSetupLabel={sender?.brivet ? soulSetup.labelFor(message) : undefined}
          discussable={
            !importing && currentContext !== undefined && session.canStartDiscussion(currentContext, message)
          }
          inDiscussion={inDiscussion.has(message.id)}
          discussionParent={
            parent ? { id: parent.id, senderName: members.get(parent.senderId)?.name ?? 'Unknown' } : undefined
          }
          stopsDiscussing={stopsDiscussing(message)}
          queuedNames={names?.join(', ')}
          stoppableRemoteRun={
            message.status === 'working' && stoppableRemoteRuns(state.remoteRuns, message.id).length > 0
          }
          activities={
            task && message.id === taskReplyId
              ? taskActivities(task, state)
              : message.status === 'working' && message.role === 'assistant'
                ? replyActivities(message, state)
                : undefined
          }
          invites={mine ? invites : undefined}
        />
        {zeusRequest && <ZeusRequest {...moderation} request={zeusRequest} messageId={message.id} />}
      </>
    );
  };

  const folders = useScopeDirectorySettings(scope);
  // Folders are listed once "!" is first typed in this conversation, then kept while it stays open.
  const [foldersWantedIn, setFoldersWantedIn] = useState<string>();
  const wantFolders = useCallback(() => setFoldersWantedIn(conversation.id), [conversation.id]);
  const folderSuggestions = useDirectorySuggestions(
    foldersWantedIn === conversation.id,
    conversation.kind === 'channel' ? folders.channels[conversation.id] : undefined,
    folders.remotes,
  );
  const { loading: foldersLoading, failed: foldersFailed } = folderSuggestions;
  const folderSearch = useMemo(
    () => ({ loading: foldersLoading, failed: foldersFailed }),
    [foldersLoading, foldersFailed],
  );
  const projectOptions = useMemo(() => projectMentionOptions(projects), [projects]);
  const sources = useMemo<SuggestionSources>(
    () => ({
      meId: snapshot.me.id,
      conversation,
      members: [snapshot.me, ...snapshot.participants, ...snapshot.brivets],
      channels: snapshot.conversations,
      projects: projectOptions,
      directories: folderSuggestions.directories,
    }),
    [snapshot, conversation, projectOptions, folderSuggestions.directories],
  );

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

  const importHistory = () => {
    if (importing || state.busy || state.loading) return;
    setImporting(true);
    setImportNote(undefined);
    setImportProgress(undefined);
    const before = new Set(session.snapshot().messages.map((message) => message.id));
    session
      .importHistory(() => {
        const whole = currentSnapshot();
        return whole
          ? importLegacyHistory(whole, conversation.id, setImportProgress)
          : Promise.reject(new Error('The workspace is not loaded.'));
      })
      .then(() => {
        // Older messages take their place by time, above what is shown. A
        // reader at the newest message stays there; one reading further up
        // is brought to the first of them.
        const first = session.snapshot().messages.find((message) => !before.has(message.id));
        if (first) setCentreRequest({ messageId: first.id, unlessFollowing: true });
        else setImportNote('No older history to import.');
      })
      .catch(() => undefined) // shown by the session
      .finally(() => {
        setImporting(false);
        setImportProgress(undefined);
      });
  };

  // An answer sent from the task's card takes the card away with its focused field: the composer
  // that comes back in its place takes the next key, unless the person went elsewhere meanwhile.
  const composerAfterAnswer = useRef(false);
  const pendingAnswer = answerPending(task);
  useEffect(() => {
    if (pendingAnswer || !composerAfterAnswer.current) return;
    composerAfterAnswer.current = false;
    const now = document.activeElement;
    if (!now || now === document.body) composerRef.current?.focus();
  }, [pendingAnswer]);

  const error = selection.error ?? state.error ?? viewError;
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
      <div className="mx-auto flex w-full max-w-4xl flex-col gap-2 px-6 pb-4 pt-2">
        {!permissions.managerView && !selection.selecting && (
          <ConversationSetupCard
            conversation={conversation}
            messages={messages}
            send={send}
            session={session}
            blocked={state.busy || state.loading || importing}
          />
        )}
        {error && (
          <p role="alert" className="rounded-medium bg-danger-50 px-3 py-2 text-sm text-danger">
            {error}
          </p>
        )}
        {!selection.selecting && (
          <CurrentTask
            session={session}
            context={context}
            state={state}
            task={task}
            brivetName={(task && members.get(task.brivetId)?.name) ?? 'Brivet'}
            request={request}
            reviewable={reviewableRequest(messages, request, conversation, task)}
            tasksError={saved.error}
            disabled={permissions.managerView}
            composerRef={composerRef}
            onError={setViewError}
            onAnswered={() => {
              composerAfterAnswer.current = true;
            }}
          />
        )}
        {state.deletionApproval && !permissions.managerView && (
          <DeletionApproval {...moderation} card={state.deletionApproval} conversation={conversation} title={title} />
        )}
        {selection.selecting ? (
          <SelectionBar selection={selection} moderates={permissions.moderates} deletionDisabled={state.busy} />
        ) : (
          // A pending answer is written in the task's card, which stands in for the composer.
          !permissions.managerView &&
          !answerPending(task) && (
            <Composer
              draftKey={draftKey(scope, conversation.id)}
              onFolderReference={wantFolders}
              folderSearch={folderSearch}
              label={composerLabel(conversation, title)}
              references={references}
              sources={sources}
              busy={state.busy || stoppableRemoteRuns(state.remoteRuns).length > 0}
              blocked={state.loading || importing}
              onSend={send}
              onStop={() => session.stop()}
              onError={setViewError}
              textareaRef={composerRef}
              invites={invites}
              {...(targetLine
                ? {
                    replyTarget: {
                      line: targetLine,
                      ended: targetLine === 'Discussion ended',
                      onClear: () => setReplyTarget(undefined),
                    },
                  }
                : {})}
            />
          )
        )}
      </div>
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
