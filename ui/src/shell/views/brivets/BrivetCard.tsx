import type { BrivetConfiguration } from '../../../areas/data/workspace/types';
import { ParticipantAvatar } from '../../../areas/data/media/avatar/ParticipantAvatar';

export interface BrivetCardProps {
  brivet: BrivetConfiguration;
  /** The profile's avatar image, when it has one. */
  avatarUrl?: string;
  onOpen: () => void;
}

/** One Brivet in the directory; opens its profile. */
export function BrivetCard({ brivet, avatarUrl, onOpen }: BrivetCardProps) {
  return (
    <button
      type="button"
      onClick={onOpen}
      className="group flex w-full flex-col gap-4 rounded-2xl border border-divider bg-content1 p-5 text-left shadow-xs outline-none transition hover:-translate-y-0.5 hover:border-primary/40 hover:shadow-md focus-visible:ring-2 focus-visible:ring-focus"
    >
      <div className="flex items-center gap-3">
        <ParticipantAvatar member={brivet} size="md" src={avatarUrl} />
        <div className="min-w-0">
          <p className="truncate font-semibold text-foreground">{brivet.displayName}</p>
          <p className="truncate text-sm text-default-500">@{brivet.handle}</p>
        </div>
      </div>
      <p className="line-clamp-2 min-h-10 text-sm text-default-600">{brivet.title || 'AI coworker'}</p>
      <span className="text-sm font-medium text-primary group-hover:underline">View profile →</span>
    </button>
  );
}
