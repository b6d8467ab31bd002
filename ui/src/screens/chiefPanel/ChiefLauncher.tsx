import type { RefObject } from 'react';
import { LuBot } from 'react-icons/lu';

/**
 * The closed panel: a button at the title bar's right end, in the room the
 * title bar keeps free for it. Floating over a view, it would cover that
 * view's controls.
 */
export function ChiefLauncher({
  title,
  working,
  focusRef,
  onOpen,
}: {
  title: string;
  /** Whether an agent works in any thread. */
  working: boolean;
  /** Set when the panel closed from inside: the launcher that takes its place takes the focus too. */
  focusRef: RefObject<boolean>;
  onOpen: () => void;
}) {
  return (
    <button
      type="button"
      id="chief-of-staff-launcher"
      ref={(button) => {
        if (!button || !focusRef.current) return;
        focusRef.current = false;
        button.focus();
      }}
      data-cos-exempt
      title={title}
      aria-label={`Open ${title}`}
      className="cos-launcher fixed right-[18px] top-[6px] z-40 flex size-9 items-center justify-center rounded-full bg-primary text-primary-foreground shadow-md transition hover:scale-105 focus-visible:outline-2 focus-visible:outline-offset-2 focus-visible:outline-focus"
      onClick={onOpen}
    >
      <LuBot aria-hidden className="size-5" />
      {working && (
        <span className="absolute -right-0.5 -top-0.5 size-2.5 rounded-full bg-success ring-2 ring-background" />
      )}
    </button>
  );
}
