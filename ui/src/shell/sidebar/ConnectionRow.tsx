import { ParticipantAvatar } from '../../areas/data/media/avatar/ParticipantAvatar';
import type { Connection } from './sidebarList';

export interface ConnectionRowProps {
  id: string;
  member: Connection;
  highlighted: boolean;
  disabled: boolean;
  onChoose: () => void;
}

/** A person or Brivet to start a direct message with. */
export function ConnectionRow({ id, member, highlighted, disabled, onChoose }: ConnectionRowProps) {
  const isBrivet = member.kind === 'brivet';
  return (
    <button
      id={id}
      type="button"
      disabled={disabled}
      data-highlighted={highlighted || undefined}
      onClick={onChoose}
      className="flex w-full items-center gap-3 rounded-xl px-3 py-2 text-left outline-none transition-colors hover:bg-default-200/50 focus-visible:ring-2 focus-visible:ring-focus disabled:opacity-50 data-[highlighted]:ring-2 data-[highlighted]:ring-focus/70 dark:hover:bg-default-100/60"
    >
      <ParticipantAvatar member={member} className="h-8 w-8" />
      <span className="min-w-0 flex-1">
        <span className="flex items-center gap-2">
          <span className="truncate text-sm font-medium text-foreground">{member.displayName}</span>
          <span className="shrink-0 rounded-md bg-default-200/70 px-1.5 text-[10px] font-semibold tracking-wide text-default-600 uppercase dark:bg-default-100">
            {isBrivet ? 'Agent' : 'Human'}
          </span>
        </span>
        <span className="block truncate text-xs text-default-500">
          @{member.handle} · {member.presence}
        </span>
      </span>
    </button>
  );
}
