import { Button, Select, SelectItem, Textarea } from '@heroui/react';
import { useState } from 'react';
import { LuCheck, LuSparkles, LuTrash2 } from 'react-icons/lu';
import { fetchMediaModels } from '../catalog';
import { errorMessage } from '../../../kit/errorMessage';
import { useLoad } from '../../../kit/load/useLoad';
import { canGeneratePreview, generateAvatarPreview } from './avatarGeneration';
import { chooseAvatarPreview, deleteAvatarPreview, readProfile, saveAvatarPrompt } from './profileStore';
import type { ProfileRecord } from './profileRecord';

export interface AvatarPreviewsProps {
  /** Prefix of the element ids. */
  id: string;
  profileKey: string;
  /** The description offered before one was saved. */
  suggestedPrompt: string;
  /** Reports the profile after every change, so the avatar shown elsewhere follows. */
  onChange?: (profile: ProfileRecord) => void;
}

/**
 * Avatar candidates made from a description with an image model: generate a
 * preview, make one the avatar, delete the others. Every candidate lives in
 * the media store; the profile record lists them.
 */
export function AvatarPreviews({ id, profileKey, suggestedPrompt, onChange }: AvatarPreviewsProps) {
  const [profile, setProfile] = useState(() => readProfile(profileKey));
  const [prompt, setPrompt] = useState(() => profile.prompt ?? suggestedPrompt);
  const [model, setModel] = useState('');
  const [busy, setBusy] = useState<string>();
  const [failure, setFailure] = useState('');
  const models = useLoad(['image-models'], () => fetchMediaModels());
  const imageModels = models.value?.images ?? [];

  const run = async (what: string, change: () => Promise<ProfileRecord>) => {
    setBusy(what);
    setFailure('');
    try {
      const next = await change();
      setProfile(next);
      onChange?.(next);
    } catch (error) {
      setFailure(errorMessage(error));
    } finally {
      setBusy(undefined);
    }
  };

  const generate = () =>
    run('generate', async () => {
      await saveAvatarPrompt(profileKey, prompt);
      return generateAvatarPreview(profileKey, model, prompt);
    });

  return (
    <div id={id} className="flex flex-col gap-3">
      <Textarea
        id={`${id}-prompt`}
        label="Avatar prompt"
        labelPlacement="outside"
        maxLength={4000}
        minRows={3}
        value={prompt}
        onValueChange={setPrompt}
      />
      <div className="flex flex-wrap items-end gap-3">
        <Select
          id={`${id}-model`}
          className="w-72"
          label="Image model"
          labelPlacement="outside"
          placeholder={models.status === 'loading' ? 'Loading image models…' : 'Choose an image model'}
          isDisabled={models.status === 'loading'}
          selectedKeys={model ? [model] : []}
          onSelectionChange={(keys) => setModel(String(keys.currentKey ?? ''))}
          items={imageModels}
          errorMessage={models.status === 'failed' ? models.error : undefined}
          isInvalid={models.status === 'failed'}
        >
          {(entry) => <SelectItem key={entry.id}>{entry.name}</SelectItem>}
        </Select>
        <Button
          id={`${id}-generate`}
          color="primary"
          startContent={busy === 'generate' ? undefined : <LuSparkles aria-hidden className="size-4" />}
          isLoading={busy === 'generate'}
          isDisabled={busy !== undefined || !canGeneratePreview(model, prompt, models.status === 'loading')}
          onPress={() => void generate()}
        >
          {busy === 'generate' ? 'Generating…' : 'Generate preview'}
        </Button>
      </div>
      {failure && (
        <p id={`${id}-error`} role="alert" className="text-sm text-danger-600 dark:text-danger-400">
          {failure}
        </p>
      )}
      {(profile.previews?.length ?? 0) > 0 && (
        <ul id={`${id}-candidates`} aria-label="Avatar candidates" className="flex flex-wrap gap-3">
          {profile.previews!.map((preview) => {
            const current = profile.avatarMedia?.id === preview.media.id;
            return (
              <li
                key={preview.media.id}
                data-media={preview.media.id}
                className={`flex w-32 flex-col gap-1.5 rounded-xl border p-1.5 ${current ? 'border-primary' : 'border-divider'}`}
              >
                {preview.url ? (
                  <img
                    src={preview.url}
                    alt={preview.prompt || 'Avatar candidate'}
                    className="aspect-square w-full rounded-lg object-cover"
                  />
                ) : (
                  <span className="flex aspect-square w-full items-center justify-center rounded-lg bg-default-100 text-center text-xs text-default-500">
                    Image unavailable
                  </span>
                )}
                <div className="flex items-center gap-1">
                  <Button
                    size="sm"
                    variant={current ? 'flat' : 'light'}
                    color={current ? 'primary' : 'default'}
                    className="flex-1"
                    startContent={current ? <LuCheck aria-hidden className="size-3.5" /> : undefined}
                    isDisabled={current || busy !== undefined}
                    onPress={() => void run(preview.media.id, () => chooseAvatarPreview(profileKey, preview.media.id))}
                  >
                    {current ? 'Avatar' : 'Use'}
                  </Button>
                  <Button
                    size="sm"
                    isIconOnly
                    variant="light"
                    color="danger"
                    aria-label="Delete this candidate"
                    isDisabled={busy !== undefined}
                    onPress={() => void run(preview.media.id, () => deleteAvatarPreview(profileKey, preview.media.id))}
                  >
                    <LuTrash2 aria-hidden className="size-3.5" />
                  </Button>
                </div>
              </li>
            );
          })}
        </ul>
      )}
    </div>
  );
}
