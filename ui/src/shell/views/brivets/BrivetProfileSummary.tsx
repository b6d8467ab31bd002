import { Button, Chip } from '@heroui/react';
import { useState } from 'react';
import { LuArrowLeft, LuMessageSquare, LuWorkflow } from 'react-icons/lu';
import { useModelFrame } from '../../../catalog';
import { AvatarPreviews, VOICE_PROVIDERS, VoicePreviewButton, profileKey, readProfile } from '../../../media';
import type { Voice } from '../../../native/nativeRecords';
import { SoulPicker } from '../../../setup';
import { setBrivetSoul } from '../../../workspace';
import { chatScope } from '../../../workspace/scope';
import type { BrivetConfiguration } from '../../../workspace/types';
import { useWorkspace } from '../../../workspace/useWorkspace';
import { ParticipantAvatar } from '../../avatar/ParticipantAvatar';
import { errorMessage } from '../../errorMessage';
import { windowNavigator } from '../../navigation';
import { runSerialized } from '../../serialQueue';
import { useShell } from '../../ShellContext';

export interface BrivetProfileSummaryProps {
  brivet: BrivetConfiguration;
}

const FACTS: readonly { label: string; value: (brivet: BrivetConfiguration) => string }[] = [
  { label: 'Coding brain', value: (brivet) => (brivet.brain === 'none' ? 'None' : brivet.brain) },
  { label: 'Autonomy', value: (brivet) => brivet.autonomy },
];

/** The Brivet's voice, when its settings hold one of the known extensions. */
function savedVoice(value: unknown): Voice | undefined {
  if (typeof value !== 'object' || value === null) return undefined;
  const { extension, model, voiceId } = value as Record<string, unknown>;
  if (typeof extension !== 'string' || typeof model !== 'string' || typeof voiceId !== 'string') return undefined;
  return VOICE_PROVIDERS.some((provider) => provider.id === extension) ? { extension, model, voiceId } : undefined;
}

/** A Brivet's page in the directory: who it is, its soul and brain, and the ways to talk to it. */
export function BrivetProfileSummary({ brivet }: BrivetProfileSummaryProps) {
  const shell = useShell();
  const navigator = windowNavigator();
  const frame = useModelFrame();
  const snapshot = useWorkspace((state) => state.snapshot);
  const key = snapshot ? profileKey(chatScope(snapshot), brivet.id) : undefined;
  const [avatar, setAvatar] = useState(() => (key ? readProfile(key).avatar : undefined));
  const voice = savedVoice(brivet.voice);

  const changeSoul = (soul: string) => {
    runSerialized(brivet.id, () => setBrivetSoul(brivet.id, soul))
      .then(() => shell.refresh())
      .catch((error: unknown) => shell.showError(errorMessage(error)));
  };
  return (
    <section id="brivet-detail" tabIndex={-1} aria-label={brivet.displayName} className="px-8 py-6 outline-none">
      <Button
        size="sm"
        variant="light"
        startContent={<LuArrowLeft aria-hidden className="size-4" />}
        onPress={() => navigator.openBrivets()}
        className="-ml-2 mb-4 text-default-600"
      >
        All Brivets
      </Button>
      <div className="flex flex-wrap items-center gap-4">
        <ParticipantAvatar member={brivet} size="lg" src={avatar} />
        <div className="min-w-0 flex-1">
          <h2 className="truncate text-xl font-semibold text-foreground">{brivet.displayName}</h2>
          <p className="truncate text-sm text-default-500">
            @{brivet.handle} · {brivet.title || 'AI coworker'}
          </p>
        </div>
        <Chip size="sm" variant="dot" color={brivet.presence === 'online' ? 'success' : 'default'}>
          {brivet.presence}
        </Chip>
      </div>
      <div className="mt-6 max-w-2xl rounded-xl border border-divider bg-content1 px-4 py-3">
        <SoulPicker
          id="brivet-soul-picker"
          value={brivet.soul}
          models={frame.models}
          onSelect={changeSoul}
          label={`Soul model for ${brivet.displayName}`}
        />
      </div>
      <dl className="mt-3 grid max-w-2xl grid-cols-1 gap-3 sm:grid-cols-2">
        {FACTS.map((fact) => (
          <div key={fact.label} className="rounded-xl border border-divider bg-content1 px-4 py-3">
            <dt className="text-xs font-medium text-default-500">{fact.label}</dt>
            <dd className="mt-0.5 truncate text-sm font-medium text-foreground">{fact.value(brivet) || '—'}</dd>
          </div>
        ))}
      </dl>
      {voice && (
        <section
          aria-labelledby="brivet-voice-title"
          className="mt-3 flex max-w-2xl flex-wrap items-start justify-between gap-3 rounded-xl border border-divider bg-content1 px-4 py-3"
        >
          <div className="min-w-0">
            <h3 id="brivet-voice-title" className="text-xs font-medium text-default-500">
              Voice
            </h3>
            <p className="truncate text-sm font-medium text-foreground">
              {VOICE_PROVIDERS.find((provider) => provider.id === voice.extension)?.name} · {voice.model}
              {voice.voiceId && ` · ${voice.voiceId}`}
            </p>
          </div>
          <VoicePreviewButton id="brivet-voice-preview" voice={voice} />
        </section>
      )}
      {key && (
        <section
          aria-labelledby="brivet-avatar-title"
          className="mt-6 max-w-2xl rounded-xl border border-divider bg-content1 px-4 py-3"
        >
          <h3 id="brivet-avatar-title" className="mb-3 text-sm font-semibold text-foreground">
            Avatar
          </h3>
          <AvatarPreviews
            key={key}
            id="brivet-avatar"
            profileKey={key}
            suggestedPrompt={`Create a distinctive square (1:1) social profile avatar for ${brivet.displayName}, an AI coworker.`}
            onChange={(profile) => setAvatar(profile.avatar)}
          />
        </section>
      )}
      <div className="mt-6 flex flex-wrap gap-2">
        <Button
          color="primary"
          startContent={<LuMessageSquare aria-hidden className="size-4" />}
          isDisabled={shell.busy}
          onPress={() => void shell.openDirectMessageWith(brivet.id)}
        >
          Message {brivet.displayName}
        </Button>
        <Button
          variant="flat"
          startContent={<LuWorkflow aria-hidden className="size-4" />}
          onPress={() => navigator.openBrivets({ id: brivet.id, page: 'workflow' })}
        >
          Behavior tree
        </Button>
      </div>
    </section>
  );
}
