import type { Suggestion } from './suggestions';

export interface SuggestionListProps {
  id: string;
  title: string;
  options: readonly Suggestion[];
  highlighted: number;
  onHighlight: (index: number) => void;
  onChoose: (option: Suggestion) => void;
  /** Folders are still being listed. */
  searching?: boolean;
  /** Some folders could not be listed. */
  someFailed?: boolean;
}

const PRESENCE_DOT: Record<string, string> = {
  online: 'bg-success',
  working: 'bg-warning',
  away: 'bg-default-400',
  offline: 'bg-default-300',
};

/** The options for the reference being typed, above the composer. */
export function SuggestionList(props: SuggestionListProps) {
  const { id, title, options, highlighted, onHighlight, onChoose, searching = false, someFailed = false } = props;
  return (
    <div className="absolute bottom-full left-0 right-0 z-20 mb-2 overflow-hidden rounded-large border border-divider bg-content1 shadow-large">
      <div className="flex items-center justify-between border-b border-divider px-3 py-1.5 text-xs text-default-500">
        <span className="font-semibold text-default-700">{title}</span>
        <span>{searching ? 'Searching…' : options.length > 0 ? '↑↓ to choose · Enter to select' : 'No matches'}</span>
      </div>
      {options.length === 0 ? (
        <p className="px-3 py-3 text-sm text-default-500">{searching ? 'Searching folders…' : 'No matches.'}</p>
      ) : (
        <ul id={id} role="listbox" aria-label={title} className="max-h-72 overflow-y-auto py-1">
          {options.map((option, index) => (
            <li
              key={`${option.kind}:${option.id}`}
              id={`${id}-${index}`}
              role="option"
              aria-selected={index === highlighted}
              onMouseEnter={() => onHighlight(index)}
              // Choosing with the pointer keeps the caret in the composer.
              onMouseDown={(event) => event.preventDefault()}
              onClick={() => onChoose(option)}
              className={`flex cursor-pointer items-center gap-3 px-3 py-1.5 text-sm ${
                index === highlighted ? 'bg-primary-50 text-foreground dark:bg-primary-100' : 'text-default-700'
              }`}
            >
              <span
                aria-hidden
                className="flex size-7 shrink-0 items-center justify-center rounded-full bg-default-100 text-xs font-semibold"
              >
                {option.kind === 'channel' || option.kind === 'project' || option.kind === 'directory'
                  ? option.trigger
                  : option.label.slice(0, 1).toUpperCase()}
              </span>
              <span className="min-w-0 flex-1">
                <span className="block truncate font-medium">{option.label}</span>
                <span className="block truncate text-xs text-default-500">
                  {option.kind === 'project' ? `@project:${option.value}` : `${option.trigger}${option.value}`} ·{' '}
                  {option.detail}
                  {option.inConversation
                    ? option.kind === 'channel'
                      ? ' · Current channel'
                      : ' · In this conversation'
                    : ''}
                </span>
              </span>
              {option.presence && (
                <span className="flex items-center gap-1 text-xs text-default-500">
                  <span aria-hidden className={`size-2 rounded-full ${PRESENCE_DOT[option.presence] ?? ''}`} />
                  {option.presence}
                </span>
              )}
            </li>
          ))}
        </ul>
      )}
      {someFailed && (
        <p role="status" className="border-t border-divider px-3 py-1.5 text-xs text-warning-600 dark:text-warning-400">
          Some folders could not be searched.
        </p>
      )}
    </div>
  );
}
