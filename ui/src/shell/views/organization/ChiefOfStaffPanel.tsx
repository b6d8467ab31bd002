import { Button } from '@heroui/react';
import { LuMessagesSquare, LuX } from 'react-icons/lu';
import { findChiefOfStaff } from '../../../areas/data/workspace/rules';
import { useWorkspaceParts, useWorkspaceValue } from '../../../areas/data/workspace/useWorkspace';
import { ParticipantAvatar } from '../../../areas/data/media/avatar/ParticipantAvatar';
import { useShellOperations } from '../../ShellContext';
import { EmptyState } from '../../../kit/views/EmptyState';

/** The Chief of Staff's org-chart conversation, beside the org chart. */
export function ChiefOfStaffPanel() {
  const shell = useShellOperations();
  const people = useWorkspaceParts('workspace', 'me', 'brivets');
  const chief = people ? findChiefOfStaff(people) : undefined;
  const conversationName = useWorkspaceValue(
    (snapshot) =>
      snapshot?.conversations.find(
        (candidate) =>
          candidate.purpose === 'org-chart' &&
          chief !== undefined &&
          candidate.participantIds.includes(chief.id) &&
          candidate.participantIds.includes(snapshot.me.id),
      )?.name,
  );

  const close = () => {
    shell.closeChiefPanel();
    document.getElementById('org-ask-chief')?.focus();
  };

  return (
    <section aria-label="Chief of Staff" className="flex min-h-0 flex-1 flex-col">
      <header className="flex items-center gap-3 border-b border-divider px-4 py-3">
        {chief && <ParticipantAvatar member={chief} />}
        <div className="min-w-0 flex-1">
          <h2 className="truncate text-sm font-semibold text-foreground">Chief of Staff</h2>
          <p className="truncate text-xs text-default-500">
            {!chief || chief.displayName === 'Chief of staff' ? 'Org chart conversation' : chief.displayName}
          </p>
        </div>
        <Button
          isIconOnly
          size="sm"
          variant="light"
          title="Close conversation"
          aria-label="Close Chief of Staff conversation"
          onPress={close}
        >
          <LuX aria-hidden className="size-4" />
        </Button>
      </header>
      <EmptyState icon={<LuMessagesSquare />} title={conversationName ?? 'Org chart'} className="flex-1">
        Ask {chief?.displayName ?? 'the Chief of Staff'} to add people, move reporting lines or set up pods.
      </EmptyState>
    </section>
  );
}
