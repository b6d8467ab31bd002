import type { ReactNode } from 'react';

export interface EmptyStateProps {
  icon: ReactNode;
  title: string;
  children?: ReactNode;
  className?: string;
}

/** What an area shows while it has nothing to show: an icon, a heading and a line of explanation. */
export function EmptyState({ icon, title, children, className }: EmptyStateProps) {
  return (
    <div className={`flex flex-col items-center justify-center gap-3 px-6 py-12 text-center ${className ?? ''}`}>
      <span className="flex size-12 items-center justify-center rounded-2xl bg-default-100 text-default-500 [&>svg]:size-6">
        {icon}
      </span>
      <h3 className="text-base font-semibold text-foreground">{title}</h3>
      {children && <div className="max-w-sm text-sm text-default-500">{children}</div>}
    </div>
  );
}
