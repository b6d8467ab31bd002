import type { ReactNode } from 'react';

export interface ViewHeaderProps {
  eyebrow?: ReactNode;
  title: string;
  description?: string;
  actions?: ReactNode;
}

/** The heading block at the top of a page-like view. */
export function ViewHeader({ eyebrow, title, description, actions }: ViewHeaderProps) {
  return (
    <header className="flex flex-wrap items-end justify-between gap-4 border-b border-divider px-8 pt-8 pb-6">
      <div className="min-w-0 max-w-2xl">
        {eyebrow && <div className="mb-1 text-xs font-semibold tracking-wider text-primary uppercase">{eyebrow}</div>}
        <h1 className="text-2xl font-semibold tracking-tight text-foreground">{title}</h1>
        {description && <p className="mt-1.5 text-sm text-default-500">{description}</p>}
      </div>
      {actions && <div className="flex shrink-0 items-center gap-2">{actions}</div>}
    </header>
  );
}
