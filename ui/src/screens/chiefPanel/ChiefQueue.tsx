import { Button, Dropdown, DropdownItem, DropdownMenu, DropdownTrigger, Textarea } from '@heroui/react';
import { useState } from 'react';
import { LuEllipsis, LuX } from 'react-icons/lu';
import type { PanelController } from '../../areas/behaviour/chief/panelController';
import { partsText, shortTitle, type Thread } from '../../areas/behaviour/chief/panelThreads';

/** The requests waiting in a busy thread, sent in order when its run ends. */
export function ChiefQueue({
  thread,
  running,
  controller,
}: {
  thread: Thread;
  running: boolean;
  controller: PanelController;
}) {
  const [editing, setEditing] = useState<{ index: number; text: string }>();
  return (
    <section aria-label="Queued messages" className="cos-queue border-t border-divider bg-content1 px-3 py-2">
      <h3 className="mb-1 text-[11px] font-medium uppercase tracking-wide text-default-500">
        Queued · sent in order when the current run ends
      </h3>
      <ul className="flex flex-col gap-1">
        {(thread.queue ?? []).map((message, index) => {
          const text = partsText(message.entry.parts);
          if (editing?.index === index) {
            return (
              <li key={message.entry.id} className="flex flex-col gap-1">
                <Textarea
                  aria-label="Edit queued message"
                  size="sm"
                  minRows={2}
                  autoFocus
                  value={editing.text}
                  onValueChange={(value) => setEditing({ index, text: value })}
                  onKeyDown={(event) => {
                    if (event.key === 'Escape') {
                      event.preventDefault();
                      event.stopPropagation();
                      setEditing(undefined);
                    }
                  }}
                />
                <div className="flex justify-end gap-1">
                  <Button size="sm" variant="light" onPress={() => setEditing(undefined)}>
                    Cancel
                  </Button>
                  <Button
                    size="sm"
                    color="primary"
                    isDisabled={editing.text.trim() === ''}
                    onPress={() => {
                      controller.editQueued(thread.id, index, editing.text);
                      setEditing(undefined);
                    }}
                  >
                    Save
                  </Button>
                </div>
              </li>
            );
          }
          return (
            <li
              key={message.entry.id}
              className="cos-queued flex items-center gap-1 rounded-lg bg-default-100 py-0.5 pl-2 text-xs"
            >
              <span className="min-w-0 flex-1 truncate" title={text}>
                {shortTitle(text, 90)}
              </span>
              <Dropdown>
                <DropdownTrigger>
                  <Button isIconOnly size="sm" variant="light" aria-label="Queued message options">
                    <LuEllipsis aria-hidden className="size-3.5" />
                  </Button>
                </DropdownTrigger>
                <DropdownMenu
                  aria-label="Queued message options"
                  disabledKeys={running && editing === undefined ? [] : ['steer']}
                  onAction={(key) => {
                    if (key === 'steer') void controller.steerNow(thread.id, index);
                    else setEditing({ index, text });
                  }}
                >
                  <DropdownItem key="steer">Steer now</DropdownItem>
                  <DropdownItem key="edit">Edit</DropdownItem>
                </DropdownMenu>
              </Dropdown>
              <Button
                isIconOnly
                size="sm"
                variant="light"
                aria-label="Remove queued message"
                onPress={() => controller.removeQueued(thread.id, index)}
              >
                <LuX aria-hidden className="size-3.5" />
              </Button>
            </li>
          );
        })}
      </ul>
    </section>
  );
}
