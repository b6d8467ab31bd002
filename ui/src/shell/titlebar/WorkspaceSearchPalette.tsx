import { Input, Modal, ModalBody, ModalContent } from '@heroui/react';
import { useMemo, useState, type RefObject } from 'react';
import type { FieldKeyEvent } from '../fieldKeyEvent';
import { LuSearch } from 'react-icons/lu';
import { rankWorkspaceSearch } from '../../areas/data/workspace/search';
import { useWorkspace } from '../../areas/data/workspace/useWorkspace';
import { highlightDirection, moveHighlight } from '../listHighlight';
import { searchDestinations, type ProjectSummary, type SearchDestination } from './searchDestinations';

export interface WorkspaceSearchPaletteProps {
  isOpen: boolean;
  onClose: () => void;
  projects: readonly ProjectSummary[];
  onOpen: (destination: SearchDestination) => void;
  inputRef: RefObject<HTMLInputElement | null>;
}

export function searchResultId(resultId: string): string {
  return `workspace-search-result-${encodeURIComponent(resultId)}`;
}

/** The dialog that jumps to a project, conversation, person or Brivet by name. */
export function WorkspaceSearchPalette({ isOpen, onClose, projects, onOpen, inputRef }: WorkspaceSearchPaletteProps) {
  // The workspace is followed only while the palette is open: a closed one is
  // not drawn again for every new message's preview in the conversation list.
  const snapshot = useWorkspace((state) => (isOpen ? state.snapshot : undefined));
  const destinations = useMemo(() => searchDestinations(snapshot, projects), [snapshot, projects]);
  const [query, setQuery] = useState('');
  const [highlight, setHighlight] = useState(0);
  const results = rankWorkspaceSearch(destinations, query);
  const highlighted = Math.min(highlight, Math.max(0, results.length - 1));

  const open = (destination: SearchDestination | undefined) => {
    if (!destination) return;
    onClose();
    onOpen(destination);
  };

  const onKeyDown = (event: FieldKeyEvent) => {
    // The component kit keeps key events inside a field unless asked: the window's shortcuts
    // (Ctrl+T) and the palette's Escape must still hear them.
    event.continuePropagation();
    if (event.nativeEvent.isComposing || results.length === 0) return;
    const direction = highlightDirection(event.key);
    if (direction) {
      event.preventDefault();
      const next = moveHighlight(highlighted, results.length, direction) ?? 0;
      setHighlight(next);
      const result = results[next];
      if (result) document.getElementById(searchResultId(result.id))?.scrollIntoView?.({ block: 'nearest' });
    } else if (event.key === 'Enter') {
      event.preventDefault();
      open(results[highlighted]);
    }
  };

  return (
    <Modal
      isOpen={isOpen}
      onClose={onClose}
      placement="top"
      size="xl"
      hideCloseButton
      aria-label="Search workspace"
      classNames={{ wrapper: 'pt-[10vh]', base: 'overflow-hidden' }}
    >
      <ModalContent>
        <ModalBody className="gap-0 p-0">
          <Input
            ref={inputRef}
            id="workspace-search-input"
            aria-label="Search channels, DMs, people, and projects"
            placeholder="Channels, DMs, people, and projects"
            autoFocus
            value={query}
            onValueChange={(value) => {
              setQuery(value);
              setHighlight(0);
            }}
            onKeyDown={onKeyDown}
            aria-controls="workspace-search-results"
            aria-activedescendant={results[highlighted] ? searchResultId(results[highlighted].id) : undefined}
            startContent={<LuSearch aria-hidden className="size-5 text-default-400" />}
            classNames={{
              inputWrapper:
                'h-14 rounded-none border-b border-divider bg-transparent px-4 shadow-none data-[hover=true]:bg-transparent group-data-[focus=true]:bg-transparent',
              input: 'text-base',
            }}
          />
          {results.length === 0 ? (
            <p className="px-5 py-8 text-center text-sm text-default-500">No matching destinations.</p>
          ) : (
            <ul
              id="workspace-search-results"
              role="listbox"
              aria-label="Search results"
              className="max-h-[min(26rem,60vh)] overflow-y-auto p-2"
            >
              {results.map((result, index) => (
                <li
                  key={result.id}
                  id={searchResultId(result.id)}
                  role="option"
                  aria-selected={index === highlighted}
                  onMouseMove={() => index !== highlighted && setHighlight(index)}
                  onClick={() => open(result)}
                  className={`flex cursor-pointer items-baseline justify-between gap-4 rounded-lg px-3 py-2 text-sm ${
                    index === highlighted ? 'bg-primary/10 text-foreground dark:bg-primary/20' : 'text-default-700'
                  }`}
                >
                  <span className="truncate font-medium">{result.label}</span>
                  <span className="shrink-0 text-xs text-default-500">{result.hint}</span>
                </li>
              ))}
            </ul>
          )}
        </ModalBody>
      </ModalContent>
    </Modal>
  );
}
