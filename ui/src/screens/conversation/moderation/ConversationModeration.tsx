// The conversation's moderation prompts, wired to its session: the approval
// of a Brivet's deletion above the composer, and the card under a Brivet's
// request for Zeus mode.
import { isHierarchicalManager, refreshWorkspace } from '../../../areas/data/workspace';
import type { Conversation, DerivedWorkspaceSnapshot } from '../../../areas/data/workspace/types';

type ModerationWorkspace = Pick<DerivedWorkspaceSnapshot, 'workspace' | 'me' | 'brivets' | 'orgChart'>;
import type { BrivetChatSession } from '../../../areas/behaviour/engine/session';
import type { DeletionApprovalCard, ConversationContext, ZeusRequest } from '../../../areas/data/conversations/types';
import { errorMessage } from '../../../kit/errorMessage';
import { DeletionApprovalPrompt } from './DeletionApprovalPrompt';
import { approvalPromptView, zeusRequestView } from './moderationTexts';
import { ZeusRequestCard } from './ZeusRequestCard';

interface ModerationProps {
  session: BrivetChatSession;
  snapshot: ModerationWorkspace;
  context: () => ConversationContext;
  onError: (sentence: string) => void;
}

function displayName(snapshot: ModerationWorkspace, brivetId: string): string | undefined {
  return snapshot.brivets.find((brivet) => brivet.id === brivetId)?.displayName;
}

function brivetName(snapshot: ModerationWorkspace, brivetId: string): string {
  return displayName(snapshot, brivetId) ?? 'A Brivet';
}

export function DeletionApproval({
  card,
  conversation,
  title,
  ...props
}: ModerationProps & { card: DeletionApprovalCard; conversation: Conversation; title: string }) {
  const { session, snapshot, context, onError } = props;
  const offersZeus =
    isHierarchicalManager(snapshot.orgChart, snapshot.me.id, card.actorId) &&
    !(snapshot.workspace.zeusModeBrivetIds?.includes(card.actorId) ?? false);
  const place =
    conversation.kind === 'channel' ? { channel: true, name: conversation.name } : { channel: false, name: title };
  return (
    <DeletionApprovalPrompt
      view={approvalPromptView(card, displayName(snapshot, card.actorId), place, offersZeus)}
      onApprove={() => session.resolveDeletionApproval(card.id, true)}
      onCancel={() => session.resolveDeletionApproval(card.id, false)}
      onEnableZeus={() =>
        void session
          .enableZeusAndApproveDeletion(context(), card.id)
          .then((enabled) => {
            if (enabled) void refreshWorkspace();
          })
          .catch((error: unknown) => onError(errorMessage(error)))
      }
    />
  );
}

export function ZeusRequest({
  request,
  messageId,
  ...props
}: ModerationProps & { request: ZeusRequest; messageId: string }) {
  const { session, snapshot, context, onError } = props;
  const alreadyOn = snapshot.workspace.zeusModeBrivetIds?.includes(request.brivetId) ?? false;
  const manages = isHierarchicalManager(snapshot.orgChart, snapshot.me.id, request.brivetId);
  return (
    <ZeusRequestCard
      brivetName={brivetName(snapshot, request.brivetId)}
      view={zeusRequestView(request, alreadyOn, manages)}
      onAnswer={(approve) =>
        void session
          .resolveZeusRequest(context(), messageId, approve)
          .catch((error: unknown) => onError(errorMessage(error)))
      }
    />
  );
}
