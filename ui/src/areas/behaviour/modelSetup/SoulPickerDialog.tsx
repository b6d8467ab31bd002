import {
  Button,
  Input,
  Modal,
  ModalBody,
  ModalContent,
  ModalFooter,
  ModalHeader,
  Select,
  SelectItem,
  Tab,
  Tabs,
} from '@heroui/react';
import { useState } from 'react';
import { LuRefreshCw, LuSearch } from 'react-icons/lu';
import { fetchFeatherlessSouls, fetchHostedSouls, useSoulCatalog, type FrameModel } from '../../data/catalog';
import { useStore } from '../../../kit/useStore';
import { HuggingFacePanel } from './HuggingFacePanel';
import { LocalServerForm, type LocalServerDraft } from './LocalServerForm';
import {
  LOCAL_RUNTIMES,
  PAGE_SIZE,
  providerFilter,
  soulDialogView,
  type SoulResult,
  type SoulSource,
} from './soulPicker';
import type { SoulSelection } from './soulSelection';
import { SoulResultList } from './SoulResultList';

export interface SoulPickerDialogProps {
  id: string;
  value: string;
  choices: readonly FrameModel[];
  source: SoulSource;
  selection: SoulSelection;
  onChoose: (result: SoulResult) => Promise<boolean>;
  onSelect: (id: string) => void;
  onSourceChange: (source: SoulSource) => void;
  onClose: () => void;
  /**
   * The search to open with. Opened so, the first model found takes the
   * keyboard, until the person types or moves elsewhere.
   */
  initialQuery?: string;
}

const SOURCES: readonly { id: SoulSource; label: string }[] = [
  { id: 'openrouter', label: 'OpenRouter · hosted models' },
  { id: 'featherless', label: 'Featherless · hosted models' },
  { id: 'huggingface', label: 'Hugging Face · Transformers' },
];

const NOTES: Readonly<Record<'openrouter' | 'featherless', string>> = {
  openrouter: 'Text-capable models from OpenRouter, from every creator. Cached on this device. ',
  featherless:
    'Text-capable models from Featherless, from every creator. Cached on this device. Access depends on your Featherless plan.',
};

/** "Choose a soul model": every hosted choice, Hugging Face's Transformers models and local servers. */
export function SoulPickerDialog(props: SoulPickerDialogProps) {
  const { id, value, choices, source, selection, onChoose, onSelect, onSourceChange, onClose, initialQuery } = props;
  const catalog = useSoulCatalog((snapshot) => snapshot);
  const selecting = useStore(selection.store, (state) => state.selecting);
  const failure = useStore(selection.store, (state) => state.error);
  const [query, setQuery] = useState(initialQuery ?? '');
  const [keyed, setKeyed] = useState(false);
  const [filterId, setFilterId] = useState('all');
  const [pageSize, setPageSize] = useState(PAGE_SIZE);
  const [server, setServer] = useState<LocalServerDraft>({
    open: false,
    runtime: 'ollama',
    endpoint: LOCAL_RUNTIMES[0]!.endpoint,
    modelId: '',
  });

  const hostedSource = source === 'huggingface' ? undefined : source;
  const state = hostedSource === 'featherless' ? catalog.featherless : catalog;
  const view = hostedSource
    ? soulDialogView({
        source: hostedSource,
        choices,
        locals: catalog.locals,
        filter: providerFilter(filterId),
        query,
        pageSize,
        loading: state.loading,
      })
    : undefined;

  const close = () => {
    if (!selecting) onClose();
  };
  const choose = async (result: SoulResult) => {
    if (await onChoose(result)) onClose();
  };
  const refresh = () => {
    const run = hostedSource === 'featherless' ? fetchFeatherlessSouls : fetchHostedSouls;
    run().catch(() => {});
  };

  return (
    <Modal
      isOpen
      onClose={close}
      isDismissable={!selecting}
      isKeyboardDismissDisabled={selecting}
      hideCloseButton={selecting}
      size="3xl"
      scrollBehavior="inside"
    >
      <ModalContent>
        <div id={id} className="contents" onKeyDownCapture={() => setKeyed(true)}>
          <ModalHeader className="flex flex-col gap-1">
            Choose a soul model
            <span className="text-sm font-normal text-default-500">
              Choose a general-purpose model for conversations. Models must support text input and text output;
              multimodal models with text support are included.
            </span>
          </ModalHeader>
          <ModalBody className="gap-4">
            <div className="flex flex-col gap-1.5">
              <span id={`${id}-source-label`} className="text-sm font-medium text-foreground">
                Model source
              </span>
              <Tabs
                aria-labelledby={`${id}-source-label`}
                selectedKey={source}
                onSelectionChange={(key) => {
                  setFilterId('all');
                  setPageSize(PAGE_SIZE);
                  onSourceChange(key as SoulSource);
                }}
                size="sm"
              >
                {SOURCES.map((entry) => (
                  <Tab key={entry.id} id={`${id}-source-${entry.id}`} title={entry.label} />
                ))}
              </Tabs>
            </div>
            <div className="flex flex-wrap items-end gap-3">
              <Input
                id={`${id}-search`}
                className="min-w-60 flex-1"
                label="Search models"
                labelPlacement="outside"
                placeholder="Name or model ID"
                value={query}
                onValueChange={(text) => {
                  setQuery(text);
                  setPageSize(PAGE_SIZE);
                }}
                startContent={<LuSearch aria-hidden className="size-4 text-default-400" />}
              />
              {view && (
                <Select
                  id={`${id}-provider`}
                  className="w-64"
                  label="Provider"
                  labelPlacement="outside"
                  selectedKeys={[filterId]}
                  disallowEmptySelection
                  onSelectionChange={(keys) => {
                    setFilterId(String(keys.currentKey ?? 'all'));
                    setPageSize(PAGE_SIZE);
                  }}
                  items={view.providers}
                >
                  {(option) => <SelectItem key={option.id}>{option.label}</SelectItem>}
                </Select>
              )}
              {view && (
                <Button
                  variant="flat"
                  isDisabled={state.loading}
                  startContent={<LuRefreshCw aria-hidden className={`size-4 ${state.loading ? 'animate-spin' : ''}`} />}
                  onPress={refresh}
                >
                  {state.loading ? 'Loading models…' : 'Refresh hosted models'}
                </Button>
              )}
            </div>
            {view && hostedSource ? (
              <>
                <div className="flex flex-col gap-0.5 text-xs text-default-500">
                  <p id={`${id}-count`} aria-live="polite">
                    {view.countLine}
                  </p>
                  <p>{NOTES[hostedSource]}</p>
                  {state.error && (
                    <p role="alert" className="text-danger-600 dark:text-danger-400">
                      {state.error}
                    </p>
                  )}
                </div>
                <SoulResultList
                  id={`${id}-results`}
                  value={value}
                  results={view.results}
                  emptyMessage={view.emptyMessage}
                  disabled={selecting}
                  focusFirst={initialQuery !== undefined && query === initialQuery && !keyed}
                  onChoose={(result) => void choose(result)}
                />
                {view.moreLabel && (
                  <Button variant="light" className="w-fit" onPress={() => setPageSize((size) => size + PAGE_SIZE)}>
                    {view.moreLabel}
                  </Button>
                )}
              </>
            ) : (
              <HuggingFacePanel
                id={`${id}-hf`}
                query={query}
                chosenId={server.runtime === 'transformers' ? server.modelId : ''}
                onChoose={(model) =>
                  setServer({
                    open: true,
                    runtime: 'transformers',
                    endpoint: LOCAL_RUNTIMES[1]!.endpoint,
                    modelId: model,
                  })
                }
              />
            )}
            {failure && (
              <p id={`${id}-error`} role="alert" className="text-sm text-danger-600 dark:text-danger-400">
                {failure}
              </p>
            )}
            <LocalServerForm
              id={`${id}-local`}
              draft={server}
              disabled={selecting}
              onChange={setServer}
              onSave={() => {
                if (selection.saveAndSelectLocal(server.runtime, server.modelId, server.endpoint, onSelect)) onClose();
              }}
            />
          </ModalBody>
          <ModalFooter>
            <Button variant="light" isDisabled={selecting} onPress={close}>
              Close
            </Button>
          </ModalFooter>
        </div>
      </ModalContent>
    </Modal>
  );
}
