import { useMemo } from 'react';
import type { LocalChatMessage } from '../journal/records';
import type { DerivedWorkspaceSnapshot } from '../workspace/types';
import { activeSetupCard } from './activeSetupCard';
import type { AnswerSender } from './SetupAnswerButton';
import { SetupNamer } from './SetupNamer';
import { SetupQuestionWidget } from './SetupQuestionWidget';

export interface SetupCardProps {
  messages: readonly LocalChatMessage[];
  snapshot: DerivedWorkspaceSnapshot;
  modelName: (id: string) => string | undefined;
  send: AnswerSender;
}

/** The answer widget of the Chief of Staff's open setup question, shown under the conversation. */
export function SetupCard({ messages, snapshot, modelName, send }: SetupCardProps) {
  const card = useMemo(
    () => activeSetupCard(messages, snapshot.workspace.chiefOfStaffId, snapshot.me.id),
    [messages, snapshot.workspace.chiefOfStaffId, snapshot.me.id],
  );
  // Avatar generation is offered on the Brivet's profile page.
  if (!card || card.question.widget.kind === 'avatar') return null;
  if (card.namerDraft) {
    return (
      <SetupNamer key={card.message.id} draft={card.namerDraft} snapshot={snapshot} modelName={modelName} send={send} />
    );
  }
  return <SetupQuestionWidget key={card.message.id} widget={card.question.widget} send={send} />;
}
