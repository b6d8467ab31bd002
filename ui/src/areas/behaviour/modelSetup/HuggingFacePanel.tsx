import { Button, Select, SelectItem } from '@heroui/react';
import { useEffect, useState } from 'react';
import { usePersistedState } from '../../../kit/usePersistedState';
import { useStore } from '../../../kit/useStore';
import { HUGGING_FACE_TASKS } from './huggingFace';
import { HuggingFaceSearch, huggingFaceStatus } from './huggingFaceSearch';
import { resultButtonClass } from './SoulResultList';

export interface HuggingFacePanelProps {
  id: string;
  query: string;
  /** The model id the local-server form holds, marked in the results. */
  chosenId: string;
  onChoose: (modelId: string) => void;
}

function storedTask(value: unknown): string {
  return HUGGING_FACE_TASKS.some((task) => task.id === value) ? (value as string) : 'text-generation';
}

/** Hugging Face's Transformers models for the query and task; choosing one fills the local-server form. */
export function HuggingFacePanel({ id, query, chosenId, onChoose }: HuggingFacePanelProps) {
  const [savedTask, setTask] = usePersistedState<unknown>('brivet-hf:task', 'text-generation');
  const task = storedTask(savedTask);
  const [search] = useState(() => new HuggingFaceSearch(query, task));
  const state = useStore(search.store, (current) => current);
  useEffect(() => {
    search.resume();
    return () => search.close();
  }, [search]);
  useEffect(() => {
    if (search.store.getState().query !== query) search.setQuery(query);
  }, [search, query]);
  useEffect(() => {
    if (search.store.getState().task !== task) search.setTask(task);
  }, [search, task]);

  return (
    <div className="flex flex-col gap-3">
      <p className="text-sm text-default-500">
        Search public Transformers models from every Hugging Face creator. Choose a model, then connect its local server
        below.
      </p>
      <Select
        id={`${id}-task`}
        className="w-64"
        label="Model task"
        labelPlacement="outside"
        selectedKeys={[task]}
        disallowEmptySelection
        onSelectionChange={(keys) => setTask(String(keys.currentKey ?? 'text-generation'))}
      >
        {HUGGING_FACE_TASKS.map((entry) => (
          <SelectItem key={entry.id}>{entry.label}</SelectItem>
        ))}
      </Select>
      <div className="flex items-center gap-3 text-xs text-default-500">
        <p id={`${id}-status`} aria-live="polite" className={state.error ? 'text-danger-600 dark:text-danger-400' : ''}>
          {huggingFaceStatus(state)}
        </p>
        {state.error && (
          <Button size="sm" variant="flat" onPress={() => search.retry()}>
            Retry search
          </Button>
        )}
      </div>
      {state.models.length > 0 && (
        <ul
          id={`${id}-results`}
          aria-label="Hugging Face models"
          className="flex flex-col gap-0.5 rounded-xl border border-divider p-1"
        >
          {state.models.map((model) => (
            <li key={model.id}>
              <button
                type="button"
                className={resultButtonClass}
                data-model={model.id}
                aria-current={model.id === chosenId}
                onClick={() => onChoose(model.id)}
              >
                <span className="text-sm font-medium text-foreground">{model.name}</span>
                <span className="text-xs text-default-500">
                  <span className="font-mono">{model.id}</span> · {model.author}
                  {model.gated && ' · Access required'}
                  {model.id === chosenId && <span className="font-medium text-primary"> · Configure below</span>}
                </span>
              </button>
            </li>
          ))}
        </ul>
      )}
      {state.next !== undefined && !state.searching && !state.error && (
        <div className="flex items-center gap-3">
          <Button size="sm" variant="flat" isLoading={state.loadingMore} onPress={() => void search.loadMore()}>
            {state.moreError ? 'Retry loading more' : 'Load more models'}
          </Button>
          {state.moreError && (
            <p role="alert" className="text-xs text-danger-600 dark:text-danger-400">
              {state.moreError}
            </p>
          )}
        </div>
      )}
    </div>
  );
}
