import { Button, Input, Select, SelectItem } from '@heroui/react';
import { LuChevronDown, LuServer } from 'react-icons/lu';
import { LOCAL_RUNTIMES, type LocalRuntime } from './soulPicker';

export interface LocalServerDraft {
  open: boolean;
  runtime: LocalRuntime['id'];
  endpoint: string;
  modelId: string;
}

export interface LocalServerFormProps {
  id: string;
  draft: LocalServerDraft;
  disabled: boolean;
  onChange: (draft: LocalServerDraft) => void;
  onSave: () => void;
}

/** "Connect Ollama / Hugging Face Transformers": registers a local server as a soul. */
export function LocalServerForm({ id, draft, disabled, onChange, onSave }: LocalServerFormProps) {
  const runtime = LOCAL_RUNTIMES.find((entry) => entry.id === draft.runtime) ?? LOCAL_RUNTIMES[0]!;
  return (
    <section aria-labelledby={`${id}-title`} className="rounded-xl border border-divider">
      <button
        type="button"
        id={`${id}-toggle`}
        aria-expanded={draft.open}
        aria-controls={`${id}-body`}
        className="flex w-full items-center gap-2 rounded-xl px-4 py-3 text-left outline-none focus-visible:ring-2 focus-visible:ring-focus"
        onClick={() => onChange({ ...draft, open: !draft.open })}
      >
        <LuServer aria-hidden className="size-4 text-default-500" />
        <span id={`${id}-title`} className="flex-1 text-sm font-medium text-foreground">
          Connect Ollama / Hugging Face Transformers
        </span>
        <LuChevronDown
          aria-hidden
          className={`size-4 text-default-400 transition-transform ${draft.open ? 'rotate-180' : ''}`}
        />
      </button>
      {draft.open && (
        <div id={`${id}-body`} className="flex flex-col gap-3 border-t border-divider px-4 py-3">
          <p className="text-xs text-default-500">
            Connect a running local OpenAI-compatible server. Brivet does not install or start models. Replies appear
            when complete; Stop discards the reply but may not stop the server.
          </p>
          <Select
            id={`${id}-runtime`}
            label="Runtime"
            labelPlacement="outside"
            selectedKeys={[draft.runtime]}
            disallowEmptySelection
            onSelectionChange={(keys) => {
              const next = LOCAL_RUNTIMES.find((entry) => entry.id === keys.currentKey);
              if (next && next.id !== draft.runtime) onChange({ ...draft, runtime: next.id, endpoint: next.endpoint });
            }}
          >
            {LOCAL_RUNTIMES.map((entry) => (
              <SelectItem key={entry.id}>{entry.label}</SelectItem>
            ))}
          </Select>
          <Input
            id={`${id}-endpoint`}
            label="Server base URL"
            labelPlacement="outside"
            value={draft.endpoint}
            onValueChange={(endpoint) => onChange({ ...draft, endpoint })}
          />
          <Input
            id={`${id}-model`}
            label="Model ID"
            labelPlacement="outside"
            placeholder={runtime.placeholder}
            value={draft.modelId}
            onValueChange={(modelId) => onChange({ ...draft, modelId })}
          />
          <Button
            id={`${id}-save`}
            color="primary"
            className="w-fit"
            isDisabled={disabled || draft.modelId.trim() === ''}
            onPress={onSave}
          >
            Save and select local model
          </Button>
        </div>
      )}
    </section>
  );
}
