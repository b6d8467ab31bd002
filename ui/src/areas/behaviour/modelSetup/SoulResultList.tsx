import type { SoulResult } from './soulPicker';
import { localSoulLabel } from './soulPicker';

export interface SoulResultListProps {
  id: string;
  value: string;
  results: readonly SoulResult[];
  emptyMessage: string | undefined;
  disabled: boolean;
  /** The first result takes the focus as it appears. */
  focusFirst?: boolean;
  onChoose: (result: SoulResult) => void;
}

export const resultButtonClass =
  'flex w-full flex-col items-start gap-0.5 rounded-lg px-3 py-2 text-left outline-none transition-colors hover:bg-default-100 focus-visible:ring-2 focus-visible:ring-focus disabled:opacity-60 aria-[current=true]:bg-primary/10';

function describe(result: SoulResult): { key: string; name: string; id: string; provider: string } {
  if (result.kind === 'local') {
    const { soul } = result;
    return { key: soul.id, name: localSoulLabel(soul), id: soul.endpoint, provider: 'Custom local model' };
  }
  const { model } = result;
  return { key: model.id, name: model.name, id: model.featherless?.id ?? model.id, provider: model.provider };
}

/** The hosted and local choices of the dialog, one button each. */
export function SoulResultList({
  id,
  value,
  results,
  emptyMessage,
  disabled,
  focusFirst = false,
  onChoose,
}: SoulResultListProps) {
  if (emptyMessage) {
    return (
      <p
        id={`${id}-empty`}
        className="rounded-lg border border-dashed border-divider px-4 py-6 text-center text-sm text-default-500"
      >
        {emptyMessage}
      </p>
    );
  }
  return (
    <ul id={id} aria-label="Models" className="flex flex-col gap-0.5 rounded-xl border border-divider p-1">
      {results.map((result, index) => {
        const shown = describe(result);
        const selected = shown.key === value;
        return (
          <li key={shown.key}>
            <button
              type="button"
              // Focus given by the page, not by a key, draws no focus-visible ring of its own.
              className={
                focusFirst && index === 0 ? `${resultButtonClass} focus:ring-2 focus:ring-focus` : resultButtonClass
              }
              data-model={shown.key}
              aria-current={selected}
              disabled={disabled}
              autoFocus={focusFirst && index === 0}
              onClick={() => onChoose(result)}
            >
              <span className="text-sm font-medium text-foreground">{shown.name}</span>
              <span className="text-xs text-default-500">
                <span className="font-mono">{shown.id}</span> · {shown.provider}
                {selected && <span className="font-medium text-primary"> · Selected</span>}
              </span>
            </button>
          </li>
        );
      })}
    </ul>
  );
}
