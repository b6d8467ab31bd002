import { Button, Textarea } from '@heroui/react';
import { useEffect, useRef, useState } from 'react';
import { LuCheck, LuImage, LuRefreshCw, LuSparkles, LuTrash2 } from 'react-icons/lu';
import { chooseAvatarPreview, deleteAvatarPreview, readProfile, saveAvatarPrompt } from '../../../areas/data/media';
import { generateAvatarPreview } from '../../../areas/data/media/avatarGeneration';
import type { ProfileRecord } from '../../../areas/data/media/profileRecord';
import { errorMessage } from '../../../kit/errorMessage';
import { usePersistedState } from '../../../kit/usePersistedState';
import { avatarPrompt, regeneratedAvatarPrompt } from './avatarEditor';
import { ImageModelDialog, type ImageModelFilters } from './ImageModelDialog';
import { SettingsCard } from './SettingsCard';

const PROMPT_LIMIT = 4_000;

export interface AvatarEditorProps {
  name: string;
  profileKey: string;
  /** Prefix of the page's local interface keys. */
  uiKey: string;
  /** Reports the profile after every change. */
  onChange?: (profile: ProfileRecord) => void;
  onClose: () => void;
}

/** "Make it your own": the avatar prompt, the image model and the generated previews. */
export function AvatarEditor({ name, profileKey, uiKey, onChange, onClose }: AvatarEditorProps) {
  const [profile, setProfile] = useState(() => readProfile(profileKey));
  const [prompt, setPrompt] = useState(() => profile.prompt ?? avatarPrompt(name));
  const [model, setModel] = usePersistedState(`${uiKey}model`, '');
  const [search, setSearch] = usePersistedState(`${uiKey}modelSearch`, '');
  const [provider, setProvider] = usePersistedState(`${uiKey}modelProvider`, '');
  const [choosing, setChoosing] = useState(false);
  const [busy, setBusy] = useState<string>();
  const [failure, setFailure] = useState('');
  const card = useRef<HTMLDivElement>(null);

  useEffect(() => {
    const still = window.matchMedia?.('(prefers-reduced-motion: reduce)').matches;
    card.current?.scrollIntoView({ behavior: still ? 'auto' : 'smooth', block: 'start' });
  }, []);

  const keepPrompt = (text: string) => {
    setPrompt(text);
    saveAvatarPrompt(profileKey, text).catch(() => setFailure('Could not save the avatar prompt on this device.'));
  };

  const run = async (what: string, change: () => Promise<ProfileRecord>, failed?: string) => {
    setBusy(what);
    setFailure('');
    try {
      const next = await change();
      setProfile(next);
      onChange?.(next);
    } catch (error) {
      setFailure(failed ?? errorMessage(error));
    } finally {
      setBusy(undefined);
    }
  };

  const filters: ImageModelFilters = { search, provider };
  return (
    <div ref={card}>
      <SettingsCard
        id="brivet-avatar-editor"
        title="Make it your own"
        description="Edit the suggested prompt and choose an image model."
        actions={
          <Button id="brivet-avatar-editor-close" size="sm" variant="light" onPress={onClose}>
            Close
          </Button>
        }
      >
        <Textarea
          id="brivet-avatar-editor-prompt"
          label="Avatar prompt"
          labelPlacement="outside"
          maxLength={PROMPT_LIMIT}
          minRows={3}
          value={prompt}
          onValueChange={keepPrompt}
        />
        <div className="flex flex-wrap items-center gap-2">
          <Button
            id="brivet-avatar-editor-regenerate"
            size="sm"
            variant="flat"
            startContent={<LuRefreshCw aria-hidden className="size-4" />}
            onPress={() => keepPrompt(regeneratedAvatarPrompt(name, prompt))}
          >
            Regenerate avatar prompt
          </Button>
          <Button
            id="brivet-avatar-editor-model"
            size="sm"
            variant="flat"
            startContent={<LuImage aria-hidden className="size-4" />}
            onPress={() => setChoosing(true)}
          >
            {model === '' ? 'Choose an image model' : model}
          </Button>
          <Button
            id="brivet-avatar-editor-generate"
            size="sm"
            color="primary"
            startContent={busy === 'generate' ? undefined : <LuSparkles aria-hidden className="size-4" />}
            isLoading={busy === 'generate'}
            isDisabled={busy !== undefined || model === '' || prompt.trim() === ''}
            onPress={() => void run('generate', () => generateAvatarPreview(profileKey, model, prompt))}
          >
            {busy === 'generate' ? 'Generating…' : 'Generate preview'}
          </Button>
        </div>
        <ImageModelDialog
          isOpen={choosing}
          onClose={() => setChoosing(false)}
          chosen={model}
          onChoose={(id) => {
            setModel(id);
            setChoosing(false);
          }}
          filters={filters}
          onFiltersChange={(next) => {
            setSearch(next.search);
            setProvider(next.provider);
          }}
        />
        {failure && (
          <p id="brivet-avatar-editor-error" role="alert" className="text-sm text-danger-600 dark:text-danger-400">
            {failure}
          </p>
        )}
        {(profile.previews?.length ?? 0) > 0 && (
          <ul id="brivet-avatar-editor-previews" aria-label="Avatar previews" className="flex flex-wrap gap-3">
            {profile.previews!.map((preview) => {
              const selected = profile.avatarMedia?.id === preview.media.id;
              return (
                <li
                  key={preview.media.id}
                  className={`flex w-36 flex-col gap-1.5 rounded-xl border p-1.5 ${selected ? 'border-primary' : 'border-divider'}`}
                >
                  {preview.url ? (
                    <img
                      src={preview.url}
                      alt={preview.prompt || 'Avatar preview'}
                      className="aspect-square w-full rounded-lg object-cover"
                    />
                  ) : (
                    <span className="flex aspect-square w-full items-center justify-center rounded-lg bg-default-100 text-center text-xs text-default-500">
                      Image unavailable
                    </span>
                  )}
                  <Button
                    size="sm"
                    variant={selected ? 'flat' : 'light'}
                    color={selected ? 'primary' : 'default'}
                    startContent={selected ? <LuCheck aria-hidden className="size-3.5" /> : undefined}
                    isDisabled={selected || busy !== undefined}
                    onPress={() =>
                      void run(
                        preview.media.id,
                        () => chooseAvatarPreview(profileKey, preview.media.id),
                        'Could not select this avatar on this device.',
                      )
                    }
                  >
                    {selected ? 'Selected' : 'Use this avatar'}
                  </Button>
                  <Button
                    size="sm"
                    variant="light"
                    color="danger"
                    startContent={<LuTrash2 aria-hidden className="size-3.5" />}
                    isDisabled={busy !== undefined}
                    onPress={() =>
                      void run(
                        preview.media.id,
                        () => deleteAvatarPreview(profileKey, preview.media.id),
                        'Could not permanently delete this preview. Try again.',
                      )
                    }
                  >
                    Delete permanently
                  </Button>
                </li>
              );
            })}
          </ul>
        )}
        <p className="text-xs text-default-500">
          Generation sends this prompt to OpenRouter and the selected provider using your saved key. Provider charges
          apply.
        </p>
      </SettingsCard>
    </div>
  );
}
