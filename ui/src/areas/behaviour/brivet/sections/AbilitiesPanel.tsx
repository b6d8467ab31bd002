import { Button, Input, Select, SelectItem, Slider } from '@heroui/react';
import { useState } from 'react';
import { fetchMediaModels, type MediaCatalog } from '../../../data/catalog';
import { useLoad } from '../../../../kit/load/useLoad';
import {
  CONTEXT_MESSAGES_REFUSAL,
  contextMessageCount,
  mediaModelOptions,
  type AbilitiesDraft,
  type MediaModelKey,
} from './abilities';
import { VoiceChoice } from './VoiceChoice';

const MODEL_CHOICES: readonly { key: MediaModelKey; label: string; list: keyof MediaCatalog }[] = [
  { key: 'visionModel', label: 'Vision · understanding', list: 'vision' },
  { key: 'imageModel', label: 'Vision · image generation', list: 'images' },
  { key: 'videoModel', label: 'Vision · video generation', list: 'videos' },
  { key: 'audioModel', label: 'Audio', list: 'audio' },
];

export interface AbilitiesPanelProps {
  value: AbilitiesDraft;
  onChange: (update: (current: AbilitiesDraft) => AbilitiesDraft, delayMs: number) => void;
  disabled: boolean;
}

/** Media models, extroversion and recent messages: the panel of the settings page and the creator form. */
export function AbilitiesPanel({ value, onChange, disabled }: AbilitiesPanelProps) {
  const [refreshes, setRefreshes] = useState(0);
  const catalog = useLoad(['media-models', refreshes], () => fetchMediaModels(refreshes > 0));
  const models = catalog.value;
  const countInvalid = contextMessageCount(value.contextMessages) === undefined;
  return (
    <div className="flex flex-col gap-5">
      <div className="grid grid-cols-1 gap-4 sm:grid-cols-2">
        {MODEL_CHOICES.map((choice) => {
          const options = mediaModelOptions(models ? models[choice.list] : [], value[choice.key]);
          return (
            <Select
              key={choice.key}
              id={`brivet-abilities-${choice.key}`}
              label={choice.label}
              labelPlacement="outside"
              selectedKeys={[value[choice.key]]}
              disallowEmptySelection
              isDisabled={disabled}
              onSelectionChange={(keys) => {
                const chosen = [...keys][0];
                if (typeof chosen === 'string') onChange((current) => ({ ...current, [choice.key]: chosen }), 0);
              }}
            >
              {options.map((option) => (
                <SelectItem key={option.id}>{option.label}</SelectItem>
              ))}
            </Select>
          );
        })}
      </div>
      <div className="flex flex-wrap items-center justify-between gap-2">
        <p className="text-xs text-default-500">
          Choose understanding and generation models independently. Media understanding and image/video generation are
          not available in text chat yet.
        </p>
        <Button
          size="sm"
          variant="flat"
          isLoading={catalog.status === 'loading'}
          onPress={() => setRefreshes((count) => count + 1)}
        >
          {catalog.status === 'loading' ? 'Loading models…' : 'Refresh media models'}
        </Button>
      </div>
      {catalog.status === 'failed' && (
        <p role="status" className="text-xs text-danger">
          {catalog.error}
        </p>
      )}
      <VoiceChoice
        voice={value.voice}
        speech={models?.speech ?? []}
        disabled={disabled}
        onChange={(voice, delayMs) =>
          onChange(({ voice: _previous, ...current }) => (voice ? { ...current, voice } : current), delayMs)
        }
      />
      <div className="flex flex-col gap-1">
        <Slider
          id="brivet-abilities-extroversion"
          label="Extroversion"
          minValue={0}
          maxValue={100}
          step={1}
          value={value.extroversion}
          isDisabled={disabled}
          getValue={(current) => `${String(current)} / 100`}
          onChange={(next) => {
            const extroversion = Array.isArray(next) ? next[0]! : next;
            onChange((current) => ({ ...current, extroversion }), 500);
          }}
        />
        <p className="text-xs text-default-500">
          Every member evaluates new messages, including silent checks. At 0, group replies require an address or
          matching behavior rule. Higher values allow more voluntary contributions. Each evaluation uses this Brivet’s
          soul model.
        </p>
      </div>
      <Input
        id="brivet-abilities-context-messages"
        type="number"
        label="Recent messages to read"
        labelPlacement="outside"
        min={1}
        max={150}
        className="max-w-xs"
        value={value.contextMessages}
        isDisabled={disabled}
        isInvalid={countInvalid}
        errorMessage={countInvalid ? CONTEXT_MESSAGES_REFUSAL : undefined}
        description="Applies to this conversation only. Your manager can also change these settings by DM."
        onValueChange={(contextMessages) => onChange((current) => ({ ...current, contextMessages }), 500)}
      />
    </div>
  );
}
