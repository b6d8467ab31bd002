import { useEffect, useLayoutEffect, useMemo, useRef, useState } from 'react';
import type { BrivetChatSession } from '../../../areas/behaviour/engine/session';
import type { ChatScope, LocalChatMessage } from '../../../areas/data/journal/records';
import { chatScope } from '../../../areas/data/workspace/scope';
import { getWorkspaceSnapshot } from '../../../areas/data/workspace/sync';
import type { Conversation, DerivedWorkspaceSnapshot } from '../../../areas/data/workspace/types';
import { activeSetupCard } from './activeSetupCard';
import { BrivetCreatorModal } from './BrivetCreatorModal';
import { collectCreatorDetails } from './collectCreatorDetails';
import { creatorBrivetId } from './creatorForm';
import { handOffStart, NO_OPEN_STEP, staleHandOff, WAIT_FOR_STEP } from './creatorHandOff';
import { DEFAULT_COLLECTION_PORTS, submitCreatorForm } from './creatorPorts';
import { setupAnchor } from './setupAnchor';
import type { AnswerSender } from './SetupAnswerButton';
import { SetupAvatar } from './SetupAvatar';
import { SetupNamer } from './SetupNamer';
import type { NamerDraft } from './setupNamer';
import { SetupQuestionActions } from './SetupQuestionActions';
import { SetupQuestionWidget } from './SetupQuestionWidget';

export interface SetupCardProps {
  conversation: Conversation;
  messages: readonly LocalChatMessage[];
  snapshot: DerivedWorkspaceSnapshot;
  modelName: (id: string) => string | undefined;
  send: AnswerSender;
  session: Pick<BrivetChatSession, 'recordBrivetSetupCreated'>;
  /** The conversation is busy or loading: no setup step may start. */
  blocked: boolean;
}

interface OpenForm {
  details: Record<string, unknown>;
  scope: ChatScope;
  /** The scope's projects the form offers for assignment. */
  projects: { id: string; name: string }[];
}

function withNamerEdits(details: Record<string, unknown>, edited: NamerDraft): Record<string, unknown> {
  const { roleId: _previous, ...rest } = details;
  return {
    ...rest,
    name: edited.name,
    handle: edited.handle,
    title: edited.title,
    systemPrompt: edited.responsibilities,
    ...(edited.roleId ? { roleId: edited.roleId } : {}),
  };
}

/** The answer widget of the Chief of Staff's open setup question, shown under the conversation. */
export function SetupCard({ conversation, messages, snapshot, modelName, send, session, blocked }: SetupCardProps) {
  const [form, setForm] = useState<OpenForm>();
  // One creator step at a time (collecting, or creating), guarded outside the render state.
  const stepRunning = useRef(false);
  const collection = useRef<AbortController>(undefined);
  const current = useRef({ messages, blocked, form });
  useLayoutEffect(() => {
    current.current = { messages, blocked, form };
  });
  useEffect(() => () => collection.current?.abort(), []);
  const chiefId = snapshot.workspace.chiefOfStaffId;
  const ownerId = snapshot.me.id;
  const card = useMemo(() => activeSetupCard(messages, chiefId, ownerId), [messages, chiefId, ownerId]);
  const anchor = useMemo(
    () => setupAnchor(conversation, messages, snapshot, card),
    [conversation, messages, snapshot, card],
  );

  const openCreator = async (edited?: NamerDraft) => {
    if (!anchor) return;
    if (stepRunning.current || current.current.blocked) throw new Error(WAIT_FOR_STEP);
    stepRunning.current = true;
    const start = handOffStart(messages, snapshot.me.id, anchor.id);
    const abort = new AbortController();
    collection.current = abort;
    try {
      const scope = chatScope(snapshot);
      const details = await collectCreatorDetails(DEFAULT_COLLECTION_PORTS, {
        scope,
        conversation,
        snapshot,
        messages,
        anchorMessageId: anchor.id,
        signal: abort.signal,
      });
      const stale = staleHandOff(start, current.current.messages, snapshot.me.id);
      if (stale) throw new Error(stale);
      const projects = await DEFAULT_COLLECTION_PORTS.projects(scope);
      setForm({ details: edited ? withNamerEdits(details, edited) : details, scope, projects });
    } finally {
      stepRunning.current = false;
    }
  };

  const create = async (configuration: Record<string, unknown>) => {
    if (!current.current.form) throw new Error(NO_OPEN_STEP);
    if (stepRunning.current) throw new Error(WAIT_FOR_STEP);
    stepRunning.current = true;
    try {
      await submitCreatorForm({ conversation, messages: current.current.messages, configuration, session });
      setForm(undefined);
    } finally {
      stepRunning.current = false;
    }
  };

  const modal = form && (
    <BrivetCreatorModal
      details={form.details}
      scope={form.scope}
      brivetId={creatorBrivetId(conversation.id)}
      snapshot={snapshot}
      projects={form.projects}
      onCreate={create}
      onClose={() => setForm(undefined)}
    />
  );

  let widget = null;
  if (card?.question.widget.kind === 'avatar') {
    const { brivetId, prompt } = card.question.widget;
    widget = (
      <SetupAvatar
        key={card.message.id}
        brivetId={brivetId}
        prompt={prompt}
        snapshot={snapshot}
        send={send}
        reread={getWorkspaceSnapshot}
      />
    );
  } else if (anchor && card?.namerDraft) {
    widget = (
      <SetupNamer
        key={card.message.id}
        draft={card.namerDraft}
        snapshot={snapshot}
        modelName={modelName}
        send={send}
        onOpenCreator={openCreator}
      />
    );
  } else if (anchor && card) {
    widget = (
      <SetupQuestionWidget
        key={card.message.id}
        widget={card.question.widget}
        send={send}
        onOpenCreator={() => openCreator()}
      />
    );
  } else if (anchor) {
    widget = <SetupQuestionActions key={anchor.id} send={send} onOpenCreator={() => openCreator()} />;
  }
  // The thread's Brivet exists: only the avatar step is left, and the form is not offered again.
  if (!widget && !modal) return null;
  return (
    <>
      {widget}
      {modal}
    </>
  );
}
