import { Button, Input, Select, SelectItem } from '@heroui/react';
import { useState } from 'react';
import { LuPencil, LuPlus } from 'react-icons/lu';
import { errorMessage } from '../../../kit/errorMessage';
import { acceptedThreadName, MAX_THREAD_NAME, threadLabels, type ThreadSummary } from './threadBar';

export interface DmThreadBarProps {
  parent: { id: string };
  selected: string;
  threads: readonly ThreadSummary[];
  busy?: boolean;
  readOnly?: boolean;
  onSelect: (id: string) => void;
  onCreate: () => void;
  onRename: (id: string, title: string) => Promise<void>;
}

/** The threads of a direct message: choose one, start one, rename the one shown. */
export function DmThreadBar({
  parent,
  selected,
  threads,
  busy = false,
  readOnly = false,
  onSelect,
  onCreate,
  onRename,
}: DmThreadBarProps) {
  const [renaming, setRenaming] = useState<{ id: string; title: string }>();
  const [saving, setSaving] = useState(false);
  const [failure, setFailure] = useState<{ id: string; sentence: string }>();
  const labels = threadLabels(threads);
  const selectedThread = threads.find((thread) => thread.id === selected);

  const choose = (id: string) => {
    if (busy || saving) return;
    if (id !== parent.id && !threads.some((thread) => thread.id === id)) return;
    setRenaming(undefined);
    onSelect(id);
  };

  const save = async () => {
    if (!renaming) return;
    const title = acceptedThreadName(renaming.title);
    if (title === undefined) return;
    setSaving(true);
    setFailure(undefined);
    try {
      await onRename(renaming.id, title);
      setRenaming(undefined);
    } catch (error) {
      setFailure({ id: renaming.id, sentence: errorMessage(error) });
    } finally {
      setSaving(false);
    }
  };

  return (
    <nav aria-label="Direct-message threads" className="flex flex-col gap-1 border-b border-divider px-6 py-2">
      <div className="flex flex-wrap items-center gap-2">
        <Select
          label="Thread"
          aria-label="Conversation thread"
          size="sm"
          labelPlacement="outside-left"
          className="max-w-xs"
          selectedKeys={[selected]}
          disallowEmptySelection
          onSelectionChange={(keys) => {
            const [key] = [...keys];
            if (typeof key === 'string') choose(key);
          }}
        >
          {[
            <SelectItem key={parent.id}>Main conversation</SelectItem>,
            ...threads.map((thread) => <SelectItem key={thread.id}>{labels.get(thread.id) ?? thread.name}</SelectItem>),
          ]}
        </Select>
        {!readOnly && (
          <>
            <Button
              size="sm"
              variant="flat"
              startContent={<LuPlus aria-hidden className="size-3.5" />}
              onPress={onCreate}
              isDisabled={busy}
            >
              New thread
            </Button>
            {selectedThread && !renaming && (
              <Button
                size="sm"
                variant="light"
                startContent={<LuPencil aria-hidden className="size-3.5" />}
                onPress={() => setRenaming({ id: selectedThread.id, title: selectedThread.name })}
              >
                Rename
              </Button>
            )}
          </>
        )}
      </div>
      {renaming && (
        <form
          aria-label="Thread name"
          className="flex items-center gap-2"
          onSubmit={(event) => {
            event.preventDefault();
            void save();
          }}
          onKeyDown={(event) => {
            if (event.key === 'Escape') setRenaming(undefined);
          }}
        >
          <Input
            size="sm"
            aria-label="Thread name"
            autoFocus
            maxLength={MAX_THREAD_NAME}
            value={renaming.title}
            onValueChange={(title) => setRenaming({ ...renaming, title })}
            className="max-w-xs"
          />
          <Button size="sm" color="primary" type="submit" isLoading={saving}>
            {saving ? 'Saving…' : 'Save'}
          </Button>
          <Button size="sm" variant="light" onPress={() => setRenaming(undefined)} isDisabled={saving}>
            Cancel
          </Button>
        </form>
      )}
      {failure && failure.id === selected && (
        <p role="alert" className="text-sm text-danger">
          {failure.sentence}
        </p>
      )}
    </nav>
  );
}
