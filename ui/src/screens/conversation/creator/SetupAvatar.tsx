import { Button, Select, SelectItem, Textarea } from '@heroui/react';
import { useEffect, useRef, useState } from 'react';
import { LuSparkles } from 'react-icons/lu';
import { fetchMediaModels, type MediaModel } from '../../../areas/data/catalog';
import { generateAvatarImage } from '../../../areas/data/media/avatarGeneration';
import { profileKey, type AvatarPreview } from '../../../areas/data/media/profileRecord';
import { addAvatarPreview, chooseAvatarPreview, readProfile } from '../../../areas/data/media/profileStore';
import { useModelSetup } from '../../../areas/behaviour/modelSetup';
import { errorMessage } from '../../../kit/errorMessage';
import { chatScope } from '../../../areas/data/workspace/scope';
import type { DerivedWorkspaceSnapshot } from '../../../areas/data/workspace/types';
import type { AnswerSender } from './SetupAnswerButton';
import { SetupButton } from './SetupAnswerButton';
import {
  AVATAR_PROMPT_LIMIT,
  NO_LONGER_MANAGED,
  STEP_INACTIVE,
  avatarTitle,
  imageModelChoice,
  imageModelsWithin,
  initialAvatarPrompt,
  managedBrivet,
  savedAvatarMessage,
  skipAvatarMessage,
} from './setupAvatar';

const NOT_SENT = 'Your answer was not sent. Try again when the conversation is ready.';
const NOT_RESTORED = 'The generated preview could not be restored. Your image remains in the agent’s avatar gallery.';

type ModelList =
  { status: 'idle' | 'loading' } | { status: 'loaded'; models: readonly MediaModel[] } | { status: 'failed' };

export interface SetupAvatarProps {
  brivetId: string;
  prompt?: string;
  snapshot: DerivedWorkspaceSnapshot;
  send: AnswerSender;
  /** The workspace as it is now, synced; read again before every step. */
  reread: () => Promise<DerivedWorkspaceSnapshot>;
}

/** The avatar step of a creator thread: describe, generate, preview, then use the image or skip. */
export function SetupAvatar(props: SetupAvatarProps) {
  const [scope] = useState(() => chatScope(props.snapshot));
  const brivet = managedBrivet(props.snapshot, scope, props.brivetId);
  if (!brivet) {
    return (
      <section aria-label="Avatar" className="rounded-large border border-default-200 bg-content1 p-4 shadow-sm">
        <p role="alert" className="text-sm text-danger">
          This setup is unavailable in the current workspace or reporting hierarchy.
        </p>
      </section>
    );
  }
  return <AvatarStep {...props} name={brivet.displayName} imageModel={brivet.imageModel} scope={scope} />;
}

function AvatarStep({
  brivetId,
  prompt: widgetPrompt,
  send,
  reread,
  name,
  imageModel,
  scope,
}: SetupAvatarProps & { name: string; imageModel: unknown; scope: ReturnType<typeof chatScope> }) {
  const key = profileKey(scope, brivetId);
  const setup = useModelSetup();
  const [prompt, setPrompt] = useState(() => initialAvatarPrompt(widgetPrompt, readProfile(key), name));
  const [model, setModel] = useState(typeof imageModel === 'string' ? imageModel : '');
  const [list, setList] = useState<ModelList>({ status: 'idle' });
  const [preview, setPreview] = useState<AvatarPreview>();
  const [saved, setSaved] = useState(false);
  const [busy, setBusy] = useState<string>();
  const [done, setDone] = useState(false);
  const [error, setError] = useState<string>();
  const running = useRef(false);
  const mounted = useRef(true);
  useEffect(() => {
    mounted.current = true;
    return () => {
      mounted.current = false;
    };
  }, []);

  /** One step at a time, each after checking the step and the Brivet are still current. */
  const step = async (what: string, run: () => Promise<void>) => {
    if (running.current) return;
    running.current = true;
    setBusy(what);
    setError(undefined);
    try {
      if (!mounted.current || done) throw new Error(STEP_INACTIVE);
      if (!managedBrivet(await reread(), scope, brivetId)) throw new Error(NO_LONGER_MANAGED);
      if (!mounted.current) return;
      await run();
    } catch (failure) {
      if (mounted.current) setError(errorMessage(failure));
    } finally {
      running.current = false;
      if (mounted.current) setBusy(undefined);
    }
  };

  const loadModels = () =>
    step('models', async () => {
      setList({ status: 'loading' });
      try {
        const models = await imageModelsWithin(async () => (await fetchMediaModels(list.status !== 'idle')).images);
        setList({ status: 'loaded', models });
        setModel((current) => imageModelChoice(models, current));
      } catch (failure) {
        setList({ status: 'failed' });
        throw failure;
      }
    });

  const generate = () =>
    step('generate', async () => {
      const image = await generateAvatarImage(model, prompt);
      const record = await addAvatarPreview(key, image, prompt);
      const stored = record.previews?.at(-1);
      if (!stored?.url) throw new Error(NOT_RESTORED);
      setPreview(stored);
      setSaved(false);
    });

  const answer = async (text: string) => {
    if (await send(text)) setDone(true);
    else throw new Error(NOT_SENT);
  };

  const keepAvatar = () =>
    step('use', async () => {
      if (!saved) {
        if (!preview) return;
        await chooseAvatarPreview(key, preview.media.id);
        setSaved(true);
      }
      await answer(savedAvatarMessage(name));
    });

  const disabled = busy !== undefined || done;
  const models = list.status === 'loaded' ? list.models : [];
  return (
    <section
      aria-labelledby="setup-avatar-title"
      className="flex flex-col gap-3 rounded-large border border-default-200 bg-content1 p-4 shadow-sm"
    >
      <header>
        <h3 id="setup-avatar-title" className="text-base font-semibold text-foreground">
          {avatarTitle(name)}
        </h3>
        <p className="text-sm text-default-500">Would you like to generate an avatar? You can also skip this step.</p>
      </header>
      <Textarea
        id="setup-avatar-prompt"
        label="Avatar description"
        labelPlacement="outside"
        minRows={3}
        maxLength={AVATAR_PROMPT_LIMIT}
        value={prompt}
        isDisabled={disabled}
        onValueChange={setPrompt}
      />
      <div className="flex flex-wrap items-end gap-2">
        {models.length > 0 && (
          <Select
            id="setup-avatar-model"
            className="max-w-xs"
            label="Image model"
            labelPlacement="outside"
            selectedKeys={[model]}
            disallowEmptySelection
            isDisabled={disabled}
            onSelectionChange={(keys) => {
              const chosen = keys === 'all' ? undefined : [...keys][0];
              if (typeof chosen === 'string') setModel(chosen);
            }}
          >
            {models.map((option) => (
              <SelectItem key={option.id}>{option.name}</SelectItem>
            ))}
          </Select>
        )}
        <Button
          id="setup-avatar-models"
          size="sm"
          radius="sm"
          variant="flat"
          isDisabled={disabled}
          isLoading={busy === 'models'}
          onPress={() => void loadModels()}
        >
          {list.status === 'idle' ? 'Choose an image model' : 'Refresh image models'}
        </Button>
        <Button
          size="sm"
          radius="sm"
          variant="light"
          isDisabled={disabled}
          onPress={() => void setup.manageOpenRouter()}
        >
          Connect OpenRouter
        </Button>
      </div>
      {list.status === 'loaded' && models.length === 0 && (
        <p className="text-sm text-default-500">No image models are available right now.</p>
      )}
      {model !== '' && models.length === 0 && <p className="text-xs text-default-500">Image model: {model}</p>}
      {preview?.url && (
        <figure className="flex flex-col gap-1">
          <img
            id="setup-avatar-preview"
            src={preview.url}
            alt={`Avatar preview for ${name}`}
            className="size-36 rounded-large border border-default-200 object-cover"
          />
          <figcaption className="text-xs text-default-500">{saved ? 'Avatar saved' : 'Preview'}</figcaption>
        </figure>
      )}
      {error && (
        <p role="alert" className="text-sm text-danger">
          {error}
        </p>
      )}
      {done && <p className="text-sm text-success">Answer sent.</p>}
      <div role="group" aria-label="Avatar actions" className="flex flex-wrap gap-2">
        <SetupButton
          id="setup-avatar-generate"
          primary={!preview}
          disabled={disabled || model === '' || prompt.trim() === ''}
          onPress={() => void generate()}
        >
          <LuSparkles aria-hidden className="size-4" />
          {busy === 'generate' ? 'Generating…' : preview ? 'Regenerate' : 'Generate avatar'}
        </SetupButton>
        {preview && (
          <SetupButton id="setup-avatar-use" primary disabled={disabled} onPress={() => void keepAvatar()}>
            {saved ? 'Continue' : 'Use avatar'}
          </SetupButton>
        )}
        <SetupButton
          id="setup-avatar-skip"
          disabled={disabled}
          onPress={() => void step('skip', () => answer(skipAvatarMessage(name)))}
        >
          Skip
        </SetupButton>
      </div>
      <p className="text-xs text-default-500">
        Generate sends this description to OpenRouter and the selected image provider. Provider charges apply.
      </p>
    </section>
  );
}
