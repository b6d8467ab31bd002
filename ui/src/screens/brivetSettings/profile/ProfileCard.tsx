import { Avatar, Button, Card, CardBody } from '@heroui/react';
import { LuMessageSquare } from 'react-icons/lu';
import type { BrivetConfiguration } from '../../../areas/data/workspace/types';
import { avatarInitial } from '../../../areas/data/media/avatar/avatarInitial';

export interface ProfileCardProps {
  brivet: BrivetConfiguration;
  avatarUrl?: string;
  versionLabel?: string;
  circa: string;
  messageDisabled: boolean;
  /** Why "Message" is off, shown beside it. */
  messageNote?: string;
  onMessage: () => void;
  onOpenVersions: () => void;
  /** Opens the avatar editor; absent when the avatar cannot be changed here. */
  onEditAvatar?: () => void;
}

/** Who the Brivet is: avatar, name, handle, version, presence, title and since when. */
export function ProfileCard({
  brivet,
  avatarUrl,
  versionLabel,
  circa,
  messageDisabled,
  messageNote,
  onMessage,
  onOpenVersions,
  onEditAvatar,
}: ProfileCardProps) {
  const name = brivet.displayName;
  return (
    <Card shadow="none" className="border border-divider">
      <CardBody className="flex flex-row flex-wrap items-center gap-5 p-5">
        <button
          id="brivet-avatar-button"
          type="button"
          title={`Change ${name}’s avatar`}
          aria-label={`Change ${name}’s avatar`}
          disabled={!onEditAvatar}
          onClick={onEditAvatar}
          className="shrink-0 rounded-medium outline-none focus-visible:ring-2 focus-visible:ring-focus enabled:cursor-pointer enabled:hover:opacity-90"
        >
          <Avatar
            src={avatarUrl}
            radius="md"
            color="primary"
            name={avatarInitial(name)}
            getInitials={() => avatarInitial(name)}
            className="size-20 shrink-0 text-2xl font-semibold"
          />
        </button>
        <div className="min-w-0 flex-1">
          <h2 className="truncate text-2xl font-semibold text-foreground">
            <button
              type="button"
              onClick={onMessage}
              disabled={messageDisabled}
              aria-describedby={messageNote ? 'brivet-message-note' : undefined}
              className="rounded text-left outline-none hover:underline focus-visible:ring-2 focus-visible:ring-focus"
            >
              {name}
            </button>
          </h2>
          <p className="mt-0.5 flex flex-wrap items-center gap-x-1 text-sm text-default-500">
            <span>@{brivet.handle}</span>
            {versionLabel && (
              <>
                <span aria-hidden>·</span>
                <button
                  id="brivet-version-button"
                  type="button"
                  title="View and restore a configuration version"
                  aria-label="View and restore a configuration version"
                  onClick={onOpenVersions}
                  className="rounded text-primary outline-none hover:underline focus-visible:ring-2 focus-visible:ring-focus"
                >
                  {versionLabel}
                </button>
              </>
            )}
            <span aria-hidden>·</span>
            <span>{brivet.presence}</span>
          </p>
          <p className="mt-1 text-sm text-foreground">{brivet.title || 'Your AI coworker'}</p>
          <p className="mt-0.5 text-xs text-default-400">{circa}</p>
        </div>
        <div className="flex max-w-64 flex-col items-end gap-1.5">
          <Button
            color="primary"
            startContent={<LuMessageSquare aria-hidden className="size-4" />}
            isDisabled={messageDisabled}
            aria-describedby={messageNote ? 'brivet-message-note' : undefined}
            onPress={onMessage}
          >
            Message
          </Button>
          {messageNote && (
            <p id="brivet-message-note" className="text-right text-xs text-default-500">
              {messageNote}
            </p>
          )}
        </div>
      </CardBody>
    </Card>
  );
}
