import type { ReactNode } from 'react';

export interface FrameSectionProps {
  id: string;
  title: string;
  badge?: ReactNode;
  children: ReactNode;
}

/** One frame's card on the settings page; the store's cards focus it. */
export function FrameSection({ id, title, badge, children }: FrameSectionProps) {
  return (
    <section
      id={id}
      tabIndex={-1}
      aria-labelledby={`${id}-title`}
      className="scroll-mt-4 rounded-2xl border border-divider bg-content1 px-6 py-5 shadow-xs outline-none focus-visible:ring-2 focus-visible:ring-focus"
    >
      <div className="flex flex-wrap items-center gap-3">
        <h2 id={`${id}-title`} className="text-base font-semibold text-foreground">
          {title}
        </h2>
        {badge}
      </div>
      <div className="mt-3 flex flex-col gap-3">{children}</div>
    </section>
  );
}

export type OutcomeLine = { ok: boolean; text: string } | undefined;

/** What the section's last action reported. */
export function Outcome({ id, line }: { id: string; line: OutcomeLine }) {
  if (!line) return null;
  return (
    <p
      id={id}
      role={line.ok ? 'status' : 'alert'}
      className={`text-sm ${line.ok ? 'text-success-700 dark:text-success-400' : 'text-danger-600 dark:text-danger-400'}`}
    >
      {line.text}
    </p>
  );
}
