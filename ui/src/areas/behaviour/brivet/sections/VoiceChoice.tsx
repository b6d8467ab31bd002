import { Button, Input, Select, SelectItem } from '@heroui/react';
import { useState } from 'react';
import type { MediaModel } from '../../../data/catalog';
import { VOICE_PROVIDERS, VoicePreviewButton, voiceKeyNote } from '../../../data/media';
import { cartesiaKeyStore } from '../../../data/media/voiceKey';
import type { Voice } from '../../../../native/nativeRecords';
import { errorMessage } from '../../../../kit/errorMessage';
import { NO_VOICE, speechModelsOf, voiceForExtension, withSpeechModel } from './voiceChoice';

export interface VoiceChoiceProps {
  voice: Voice | undefined;
  speech: readonly MediaModel[];
  /** `delayMs` 0 for choices, 500 for typing. */
  onChange: (voice: Voice | undefined, delayMs: number) => void;
  disabled: boolean;
}

/** The Cartesia key, kept in the desktop app's key store. */
function CartesiaKey({ disabled }: { disabled: boolean }) {
  const [key, setKey] = useState('');
  const [busy, setBusy] = useState(false);
  const [status, setStatus] = useState<{ text: string; failed: boolean }>();
  const run = async (action: () => Promise<unknown>, done: string) => {
    setBusy(true);
    setStatus(undefined);
    try {
      await action();
      setKey('');
      setStatus({ text: done, failed: false });
    } catch (error) {
      setStatus({ text: errorMessage(error), failed: true });
    } finally {
      setBusy(false);
    }
  };
  return (
    <div className="flex flex-col gap-2">
      <div className="flex flex-wrap items-end gap-2">
        <Input
          id="brivet-voice-cartesia-key"
          type="password"
          autoComplete="off"
          label="Cartesia API key"
          labelPlacement="outside"
          placeholder=" "
          className="max-w-xs"
          value={key}
          isDisabled={disabled || busy}
          onValueChange={setKey}
        />
        <Button
          id="brivet-voice-cartesia-connect"
          size="sm"
          variant="flat"
          color="primary"
          isDisabled={disabled || busy || key.trim() === ''}
          onPress={() => void run(() => cartesiaKeyStore().save(key), 'Cartesia key saved on this device.')}
        >
          Connect Cartesia
        </Button>
        <Button
          id="brivet-voice-cartesia-forget"
          size="sm"
          variant="light"
          isDisabled={disabled || busy}
          onPress={() => void run(() => cartesiaKeyStore().forget(), 'Cartesia key forgotten.')}
        >
          Forget Cartesia key
        </Button>
      </div>
      {status && (
        <p
          role={status.failed ? 'alert' : 'status'}
          className={`text-xs ${status.failed ? 'text-danger-600 dark:text-danger-400' : 'text-success-600 dark:text-success-400'}`}
        >
          {status.text}
        </p>
      )}
    </div>
  );
}

/** "Voice extension" and, for the chosen one, its model, voice, key and preview. */
export function VoiceChoice({ voice, speech, onChange, disabled }: VoiceChoiceProps) {
  const extension = voice?.extension ?? NO_VOICE;
  const models = speechModelsOf(extension, speech);
  const listed = models.find((model) => model.id === voice?.model);
  const modelOptions =
    voice && voice.model !== '' && !listed ? [{ id: voice.model, name: `${voice.model} (saved)` }, ...models] : models;
  return (
    <div id="brivet-voice" className="flex flex-col gap-4">
      <Select
        id="brivet-voice-extension"
        label="Voice extension"
        labelPlacement="outside"
        className="max-w-xs"
        selectedKeys={[extension]}
        disallowEmptySelection
        isDisabled={disabled}
        onSelectionChange={(keys) => {
          const chosen = [...keys][0];
          if (typeof chosen === 'string' && chosen !== extension) onChange(voiceForExtension(chosen, speech), 0);
        }}
      >
        {[{ id: NO_VOICE, name: 'No voice' }, ...VOICE_PROVIDERS].map((provider) => (
          <SelectItem key={provider.id}>{provider.name}</SelectItem>
        ))}
      </Select>
      {voice && voice.extension === 'cartesia' && (
        <>
          <Input
            id="brivet-voice-cartesia-model"
            label="Cartesia model ID"
            labelPlacement="outside"
            placeholder=" "
            className="max-w-xs"
            value={voice.model}
            isDisabled={disabled}
            onValueChange={(model) => onChange({ ...voice, model }, 500)}
          />
          {cartesiaKeyStore().available && <CartesiaKey disabled={disabled} />}
        </>
      )}
      {voice && voice.extension !== 'cartesia' && (
        <div className="grid grid-cols-1 gap-4 sm:grid-cols-2">
          <Select
            id="brivet-voice-model"
            label="Speech model"
            labelPlacement="outside"
            placeholder="Choose a speech model"
            selectedKeys={voice.model ? [voice.model] : []}
            isDisabled={disabled}
            onSelectionChange={(keys) => {
              const chosen = [...keys][0];
              if (typeof chosen === 'string') onChange(withSpeechModel(voice, chosen, speech), 0);
            }}
          >
            {modelOptions.map((model) => (
              <SelectItem key={model.id}>{model.name || model.id}</SelectItem>
            ))}
          </Select>
          {listed && listed.voices.length > 0 ? (
            <Select
              id="brivet-voice-id"
              label="Voice"
              labelPlacement="outside"
              selectedKeys={[voice.voiceId]}
              disallowEmptySelection
              isDisabled={disabled}
              onSelectionChange={(keys) => {
                const chosen = [...keys][0];
                if (typeof chosen === 'string') onChange({ ...voice, voiceId: chosen }, 0);
              }}
            >
              {[
                '',
                ...(voice.voiceId && !listed.voices.includes(voice.voiceId) ? [voice.voiceId] : []),
                ...listed.voices,
              ].map((id) => (
                <SelectItem key={id}>{id === '' ? 'Provider default' : id}</SelectItem>
              ))}
            </Select>
          ) : (
            <Input
              id="brivet-voice-id"
              label="Voice"
              labelPlacement="outside"
              placeholder="Provider voice ID, or leave blank for its default"
              value={voice.voiceId}
              isDisabled={disabled}
              onValueChange={(voiceId) => onChange({ ...voice, voiceId }, 500)}
            />
          )}
        </div>
      )}
      {voice && (
        <>
          <p className="text-xs text-default-500">{voiceKeyNote(voice.extension)}</p>
          <VoicePreviewButton id="brivet-abilities-voice-preview" voice={voice} />
        </>
      )}
    </div>
  );
}
