// What the soul picker shows: the current soul's name, the dropdown's best
// choices, and the browse dialog's filtered, paged results. Plain functions of
// the catalogs, so the picker renders and nothing more.
import { FEATHERLESS_PREFIX, modelMatchesSearch, type FrameModel, type LocalSoul } from '../../data/catalog';
import type { SoulCatalogSnapshot } from '../../data/catalog/soulCatalog';

export const BROWSE_OPTION = '__browse__';
const DROPDOWN_CHOICES = 60;
export const PAGE_SIZE = 100;

export type SoulSource = 'openrouter' | 'featherless' | 'huggingface';

export type ProviderFilter = { kind: 'all' } | { kind: 'local' } | { kind: 'provider'; provider: string };

export interface SoulOption {
  id: string;
  label: string;
}

export function localSoulLabel(soul: LocalSoul): string {
  return `${soul.kind} · ${soul.model}`;
}

/** How the picker names its value. */
export function soulDisplayValue(value: string, choices: readonly FrameModel[], locals: readonly LocalSoul[]): string {
  if (value === '') return '';
  const choice = choices.find((model) => model.id === value);
  if (value.startsWith(FEATHERLESS_PREFIX)) {
    return `Featherless · ${choice?.name ?? value.slice(FEATHERLESS_PREFIX.length)}`;
  }
  if (choice) return choice.name;
  const local = locals.find((soul) => soul.id === value);
  return local ? localSoulLabel(local) : value;
}

export function soulAccessibleName(label: string, displayValue: string): string {
  return `${label}: ${displayValue || 'Choose a model'}`;
}

// Catalog names often lead with their vendor already ("OpenAI: GPT-5").
const VENDOR_LABEL = /^[^:\n]{1,60}: \S/u;

function choiceLabel(model: FrameModel): string {
  const named = VENDOR_LABEL.test(model.name) ? model.name : `${model.provider}: ${model.name}`;
  return `${model.featherless ? 'Featherless · ' : ''}${named}`;
}

/** "Browse all models…", the first choices (and the current one), then every local soul. */
export function soulDropdownOptions(
  choices: readonly FrameModel[],
  value: string,
  locals: readonly LocalSoul[],
): SoulOption[] {
  const shown = choices.slice(0, DROPDOWN_CHOICES);
  const current = choices.find((model) => model.id === value);
  if (current && !shown.includes(current)) shown.push(current);
  return [
    { id: BROWSE_OPTION, label: 'Browse all models…' },
    ...shown.map((model) => ({ id: model.id, label: choiceLabel(model) })),
    ...locals.map((soul) => ({ id: soul.id, label: localSoulLabel(soul) })),
  ];
}

/** What picking a dropdown option does: browse, select a choice, or nothing (the current value, an unknown id). */
export function soulDropdownPick(
  optionId: string,
  value: string,
  choices: readonly FrameModel[],
  locals: readonly LocalSoul[],
): { kind: 'browse' } | SoulResult | undefined {
  if (optionId === BROWSE_OPTION) return { kind: 'browse' };
  if (optionId === value) return undefined;
  const model = choices.find((choice) => choice.id === optionId);
  if (model) return { kind: 'model', model };
  const soul = locals.find((entry) => entry.id === optionId);
  return soul ? { kind: 'local', soul } : undefined;
}

/** The dialog's first source for a value. */
export function initialSource(value: string): SoulSource {
  return value.startsWith(FEATHERLESS_PREFIX) ? 'featherless' : 'openrouter';
}

export type SoulResult = { kind: 'model'; model: FrameModel } | { kind: 'local'; soul: LocalSoul };

export interface SoulDialogView {
  providers: SoulOption[];
  results: SoulResult[];
  total: number;
  /** "Show more models (<shown> of <total>)" when more than a page matches. */
  moreLabel: string | undefined;
  countLine: string;
  emptyMessage: string | undefined;
}

function sourceChoices(choices: readonly FrameModel[], source: SoulSource): FrameModel[] {
  return choices.filter((model) => (source === 'featherless') === (model.featherless !== undefined));
}

/** The results of the OpenRouter or Featherless source under the filter, the search and the page size. */
export function soulDialogView(input: {
  source: 'openrouter' | 'featherless';
  choices: readonly FrameModel[];
  locals: readonly LocalSoul[];
  filter: ProviderFilter;
  query: string;
  pageSize: number;
  loading: boolean;
}): SoulDialogView {
  const ofSource = sourceChoices(input.choices, input.source);
  const counts = new Map<string, number>();
  for (const model of ofSource) counts.set(model.provider, (counts.get(model.provider) ?? 0) + 1);
  const providers: SoulOption[] = [
    { id: 'all', label: 'All providers' },
    ...[...counts.keys()]
      .sort((a, b) => a.localeCompare(b))
      .map((provider) => ({ id: `provider:${provider}`, label: `${provider} (${counts.get(provider)})` })),
  ];
  if (input.source === 'openrouter') {
    providers.push({ id: 'local', label: `Custom local models (${input.locals.length})` });
  }

  const { filter, query } = input;
  const models =
    filter.kind === 'local'
      ? []
      : ofSource.filter(
          (model) =>
            (filter.kind === 'all' || model.provider === filter.provider) &&
            modelMatchesSearch(`${model.provider} ${model.name} ${model.id}`, query),
        );
  const locals =
    input.source === 'openrouter' && filter.kind !== 'provider'
      ? input.locals.filter((soul) => modelMatchesSearch(`${soul.kind} ${soul.model} ${soul.id}`, query))
      : [];
  const matching: SoulResult[] = [
    ...models.map((model) => ({ kind: 'model' as const, model })),
    ...locals.map((soul) => ({ kind: 'local' as const, soul })),
  ];
  const results = matching.slice(0, input.pageSize);
  const total = matching.length;
  return {
    providers,
    results,
    total,
    moreLabel: total > results.length ? `Show more models (${results.length} of ${total})` : undefined,
    countLine: `${input.loading ? 'Loading hosted catalog… ' : ''}${total} matching ${total === 1 ? 'model' : 'models'}`,
    emptyMessage:
      total === 0
        ? 'No models match this provider and search. Clear the filters or refresh the catalog. Your saved model is unchanged.'
        : undefined,
  };
}

/** Reads a provider option id back as a filter. */
export function providerFilter(optionId: string): ProviderFilter {
  if (optionId === 'local') return { kind: 'local' };
  if (optionId.startsWith('provider:')) return { kind: 'provider', provider: optionId.slice('provider:'.length) };
  return { kind: 'all' };
}

/** Which catalogs a shown picker should load: each once, unless it is loaded, loading or failed. */
export function catalogsToLoad(
  snapshot: SoulCatalogSnapshot,
  source: SoulSource | undefined,
  enabled: boolean,
): ('hosted' | 'featherless')[] {
  if (!enabled) return [];
  const idle = (state: { loaded: boolean; loading: boolean; error: string | null }) =>
    !state.loaded && !state.loading && state.error === null;
  const load: ('hosted' | 'featherless')[] = [];
  if (idle(snapshot)) load.push('hosted');
  if (source === 'featherless' && idle(snapshot.featherless)) load.push('featherless');
  return load;
}

export interface LocalRuntime {
  id: 'ollama' | 'transformers';
  label: string;
  endpoint: string;
  placeholder: string;
}

export const LOCAL_RUNTIMES: readonly LocalRuntime[] = [
  { id: 'ollama', label: 'Ollama', endpoint: 'http://localhost:11434/v1', placeholder: 'llama3.2:3b' },
  {
    id: 'transformers',
    label: 'Hugging Face / Transformers',
    endpoint: 'http://localhost:8000/v1',
    placeholder: 'Qwen/Qwen3-0.6B',
  },
];
