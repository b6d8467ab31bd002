import { Button, Chip, Input, Modal, ModalBody, ModalContent, ModalHeader } from '@heroui/react';
import { useMemo, useState } from 'react';
import { LuSearch, LuUserMinus, LuUserPlus } from 'react-icons/lu';
import { avatarInitial } from '../../../areas/data/media/avatar/avatarInitial';
import { errorMessage } from '../../../kit/errorMessage';
import { formatMemberCount } from '../../../areas/data/workspace/members';
import { canManageChannel } from '../../../areas/data/workspace/rules';
import type { Conversation } from '../../../areas/data/workspace/types';
import {
  addableMembers,
  avatarGradient,
  channelMemberRows,
  MEMBERS_PAGE,
  type WorkspacePeople,
} from './channelMembers';

export interface ChannelMembersPanelProps {
  channel: Conversation;
  title: string;
  people: WorkspacePeople;
  onOpenParticipant: (participantId: string) => void;
  onInvite: (participantId: string) => Promise<unknown>;
  onRemove: (participantId: string) => Promise<unknown>;
}

const AVATARS_SHOWN = 10;

function MemberAvatar({ id, name, kind, size }: { id: string; name: string; kind: string; size: 'xs' | 'sm' }) {
  const box = size === 'xs' ? 'size-6 text-[0.625rem]' : 'size-8 text-xs';
  const shape = kind === 'brivet' ? 'rounded-medium' : 'rounded-full';
  return (
    <span
      aria-hidden
      className={`flex shrink-0 items-center justify-center font-semibold ring-2 ring-background ${box} ${shape} ${
        kind === 'brivet' ? 'text-white' : 'bg-default-200 text-default-700'
      }`}
      style={kind === 'brivet' ? { background: avatarGradient(id) } : undefined}
    >
      {avatarInitial(name)}
    </span>
  );
}

/** The channel's members in the header, and the dialog that lists, adds and removes them. */
export function ChannelMembersPanel(props: ChannelMembersPanelProps) {
  const { channel, people } = props;
  const [open, setOpen] = useState(false);
  const rows = useMemo(() => channelMemberRows(channel, people), [channel, people]);
  const count = rows.length;
  const noun = count === 1 ? 'member' : 'members';
  return (
    <>
      <Button
        size="sm"
        variant="light"
        aria-label={`View ${count} ${noun}`}
        onPress={() => setOpen(true)}
        className="shrink-0 gap-2 px-2"
      >
        <span className="flex -space-x-1.5">
          {rows.slice(0, AVATARS_SHOWN).map((row) => (
            <MemberAvatar key={row.id} id={row.id} name={row.name} kind={row.kind} size="xs" />
          ))}
        </span>
        <span className="text-xs text-default-600">
          {formatMemberCount(count)} {noun}
        </span>
      </Button>
      {open && <MembersDialog {...props} onClose={() => setOpen(false)} />}
    </>
  );
}

function MembersDialog(props: ChannelMembersPanelProps & { onClose: () => void }) {
  const { channel, title, people, onOpenParticipant, onInvite, onRemove, onClose } = props;
  const [shown, setShown] = useState(MEMBERS_PAGE);
  const [adding, setAdding] = useState(false);
  const [query, setQuery] = useState('');
  const [pending, setPending] = useState<string>();
  const [error, setError] = useState<string>();
  const rows = useMemo(() => channelMemberRows(channel, people), [channel, people]);
  const manages = canManageChannel(channel, people.me.id);
  const addable = useMemo(() => addableMembers(channel, people, query), [channel, people, query]);

  const run = (id: string, change: (participantId: string) => Promise<unknown>) => {
    if (pending) return;
    setPending(id);
    setError(undefined);
    change(id)
      .catch((failure: unknown) => setError(errorMessage(failure)))
      .finally(() => setPending(undefined));
  };

  return (
    <Modal isOpen onClose={onClose} size="md" scrollBehavior="inside">
      <ModalContent>
        <ModalHeader>Members of {title}</ModalHeader>
        <ModalBody className="gap-3 pb-5">
          {error && (
            <p role="alert" className="rounded-medium bg-danger-50 px-3 py-2 text-sm text-danger">
              {error}
            </p>
          )}
          <ul aria-label="Channel members" className="flex flex-col gap-1">
            {rows.slice(0, shown).map((row) => (
              <li key={row.id} className="flex items-center gap-2">
                <button
                  type="button"
                  disabled={row.isMe || row.kind === 'unknown'}
                  onClick={() => {
                    onClose();
                    onOpenParticipant(row.id);
                  }}
                  className="flex min-w-0 flex-1 items-center gap-3 rounded-medium px-2 py-1.5 text-left outline-none hover:bg-default-100 focus-visible:ring-2 focus-visible:ring-focus disabled:cursor-default disabled:hover:bg-transparent"
                >
                  <MemberAvatar id={row.id} name={row.name} kind={row.kind} size="sm" />
                  <span className="min-w-0 flex-1">
                    <span className="block truncate text-sm font-medium text-foreground">{row.name}</span>
                    {row.handle && <span className="block truncate text-xs text-default-500">@{row.handle}</span>}
                  </span>
                  <Chip size="sm" variant="flat" className="capitalize">
                    {row.role}
                  </Chip>
                </button>
                {row.removable && (
                  <Button
                    isIconOnly
                    size="sm"
                    variant="light"
                    color="danger"
                    aria-label={`Remove ${row.name} from channel`}
                    isLoading={pending === row.id}
                    isDisabled={pending !== undefined}
                    onPress={() => run(row.id, onRemove)}
                  >
                    <LuUserMinus aria-hidden className="size-4" />
                  </Button>
                )}
              </li>
            ))}
          </ul>
          {rows.length > shown && (
            <Button size="sm" variant="flat" onPress={() => setShown((current) => current + MEMBERS_PAGE)}>
              Show more… ({rows.length - shown} remaining)
            </Button>
          )}
          {manages &&
            (adding ? (
              <section aria-label="Add Member" className="flex flex-col gap-2 border-t border-divider pt-3">
                <Input
                  autoFocus
                  size="sm"
                  aria-label="Search people and Brivets to add"
                  placeholder="Search people and Brivets"
                  startContent={<LuSearch aria-hidden className="size-4 text-default-400" />}
                  value={query}
                  onValueChange={setQuery}
                />
                {addable.nobodyLeft ? (
                  <p className="px-2 text-sm text-default-500">All members are already in this channel.</p>
                ) : addable.candidates.length === 0 ? (
                  <p className="px-2 text-sm text-default-500">No members found.</p>
                ) : (
                  <ul aria-label="People and Brivets to add" className="flex max-h-56 flex-col gap-1 overflow-y-auto">
                    {addable.candidates.map((person) => (
                      <li key={person.id}>
                        <button
                          type="button"
                          disabled={pending !== undefined}
                          onClick={() => run(person.id, onInvite)}
                          className="flex w-full items-center gap-3 rounded-medium px-2 py-1.5 text-left outline-none hover:bg-default-100 focus-visible:ring-2 focus-visible:ring-focus disabled:opacity-60"
                        >
                          <MemberAvatar
                            id={person.id}
                            name={person.displayName}
                            kind={person.kind === 'brivet' ? 'brivet' : 'human'}
                            size="sm"
                          />
                          <span className="min-w-0 flex-1 truncate text-sm text-foreground">
                            {person.displayName} <span className="text-default-500">@{person.handle}</span>
                          </span>
                          <LuUserPlus aria-hidden className="size-4 text-default-400" />
                        </button>
                      </li>
                    ))}
                  </ul>
                )}
              </section>
            ) : (
              <Button
                size="sm"
                color="primary"
                variant="flat"
                startContent={<LuUserPlus aria-hidden className="size-4" />}
                onPress={() => setAdding(true)}
              >
                Add Member
              </Button>
            ))}
        </ModalBody>
      </ModalContent>
    </Modal>
  );
}
