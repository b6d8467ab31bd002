import { useMemo, useState } from 'react';
import type { BrivetChatSession } from '../engine/session';
import type { ChatScope, LocalChatMessage } from '../journal/records';
import { chatScope } from '../workspace/scope';
import { getWorkspaceSnapshot } from '../workspace/sync';
import type { Conversation, DerivedWorkspaceSnapshot } from '../workspace/types';
import { activeSetupCard } from './activeSetupCard';
import { BrivetCreatorModal } from './BrivetCreatorModal';
import { collectCreatorDetails } from './collectCreatorDetails';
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
}

interface OpenForm {
  details: Record<string, unknown>;
  scope: ChatScope;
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
export function SetupCard({ conversation, messages, snapshot, modelName, send, session }: SetupCardProps) {
  const [form, setForm] = useState<OpenForm>();
  const chiefId = snapshot.workspace.chiefOfStaffId;
  const ownerId = snapshot.me.id;
  const card = useMemo(() => activeSetupCard(messages, chiefId, ownerId), [messages, chiefId, ownerId]);
  const anchor = useMemo(
    () => setupAnchor(conversation, messages, snapshot, card),
    [conversation, messages, snapshot, card],
  );

  const openCreator = async (edited?: NamerDraft) => {
    if (!anchor) return;
    const scope = chatScope(snapshot);
    const details = await collectCreatorDetails(DEFAULT_COLLECTION_PORTS, {
      scope,
      conversation,
      snapshot,
      messages,
      anchorMessageId: anchor.id,
    });
    setForm({ details: edited ? withNamerEdits(details, edited) : details, scope });
  };

  const create = async (configuration: Record<string, unknown>) => {
    await submitCreatorForm({ conversation, messages, configuration, session });
    setForm(undefined);
  };

  const modal = form && (
    <BrivetCreatorModal
      details={form.details}
      scope={form.scope}
      snapshot={snapshot}
      projects={[]}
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
