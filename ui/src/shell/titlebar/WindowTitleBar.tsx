import { Button, ButtonGroup, Kbd } from '@heroui/react';
import { lazy, Suspense, useRef, useState } from 'react';
import { LuChevronLeft, LuChevronRight, LuSearch } from 'react-icons/lu';
import { shortcutLabel, useRegisterAction } from '../actions';
import type { StepDirection } from '../../kit/navigation';
import type { ProjectSummary, SearchDestination } from './searchDestinations';

export interface WindowTitleBarProps {
  canGoBack: boolean;
  canGoForward: boolean;
  onStep: (direction: StepDirection) => void;
  projects: readonly ProjectSummary[];
  onOpen: (result: SearchDestination) => void;
}

const SEARCH_SHORTCUT = 'Mod+T';

// The palette's code loads after the window is up, not before.
const WorkspaceSearchPalette = lazy(async () => ({
  default: (await import('./WorkspaceSearchPalette')).WorkspaceSearchPalette,
}));

/** The bar across the top of the window: back and forward, and the way into the search palette. */
export function WindowTitleBar({ canGoBack, canGoForward, onStep, projects, onOpen }: WindowTitleBarProps) {
  // Each opening starts a fresh palette, its query empty.
  const [opening, setOpening] = useState(0);
  const [open, setOpen] = useState(false);
  const inputRef = useRef<HTMLInputElement>(null);
  const shortcut = shortcutLabel(SEARCH_SHORTCUT);

  const openPalette = () => {
    if (open) {
      inputRef.current?.focus();
      return;
    }
    setOpening((count) => count + 1);
    setOpen(true);
  };

  useRegisterAction({
    id: 'workspace.search',
    title: 'Search workspace',
    shortcut: SEARCH_SHORTCUT,
    perform: openPalette,
  });

  return (
    <header
      id="window-titlebar"
      className="col-span-full flex h-12 items-center gap-3 border-b border-divider bg-chrome px-3"
    >
      <ButtonGroup role="group" aria-label="Workspace history" size="sm" variant="light">
        <Button isIconOnly aria-label="Back" isDisabled={!canGoBack} onPress={() => onStep('back')}>
          <LuChevronLeft aria-hidden className="size-4" />
        </Button>
        <Button isIconOnly aria-label="Forward" isDisabled={!canGoForward} onPress={() => onStep('forward')}>
          <LuChevronRight aria-hidden className="size-4" />
        </Button>
      </ButtonGroup>
      <div className="flex min-w-0 flex-1 justify-center">
        <Button
          title={`Search workspace (${shortcut})`}
          variant="flat"
          size="sm"
          onPress={openPalette}
          className="h-8 w-full max-w-lg justify-start gap-2 rounded-lg border border-divider bg-surface px-3 text-default-500 shadow-xs data-[hover=true]:text-foreground"
          startContent={<LuSearch aria-hidden className="size-4 shrink-0" />}
          endContent={
            <Kbd aria-hidden className="ml-auto bg-default-100 text-[11px] text-default-500 shadow-none">
              {shortcut}
            </Kbd>
          }
        >
          <span className="truncate"> Search workspace</span>
        </Button>
      </div>
      {/* Kept free: the Chief of Staff's launcher stands here, over every view. */}
      <div aria-hidden className="w-[60px] shrink-0" />
      <Suspense>
        <WorkspaceSearchPalette
          key={opening}
          isOpen={open}
          onClose={() => setOpen(false)}
          projects={projects}
          onOpen={onOpen}
          inputRef={inputRef}
        />
      </Suspense>
    </header>
  );
}
