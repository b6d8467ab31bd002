import type { ReactNode } from 'react';

export interface SettingsSectionProps {
  id: string;
  title: string;
  description?: ReactNode;
  children: ReactNode;
}

/** One card of the settings page. */
export function SettingsSection({ id, title, description, children }: SettingsSectionProps) {
  return (
    <section
      aria-labelledby={`${id}-title`}
      className="rounded-2xl border border-divider bg-content1 px-6 py-5 shadow-xs"
    >
      <h2 id={`${id}-title`} className="text-base font-semibold text-foreground">
        {title}
      </h2>
      {description && <p className="mt-1 text-sm text-default-500">{description}</p>}
      <div className="mt-4">{children}</div>
    </section>
  );
}
