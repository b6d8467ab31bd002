import { useModelFrame } from '../../../catalog';
import { AvatarPreviews, VOICE_PROVIDERS, VoicePreviewButton, profileKey } from '../../../media';
import type { Voice } from '../../../native/nativeRecords';
import { SoulPicker } from '../../../setup';
import { setBrivetSoul } from '../../../workspace';
import { isHierarchicalManager } from '../../../workspace/rules';
import { chatScope } from '../../../workspace/scope';
import type { BrivetConfiguration } from '../../../workspace/types';
import { useWorkspace } from '../../../workspace/useWorkspace';
import { errorMessage } from '../../errorMessage';
import { runSerialized } from '../../serialQueue';
import { useShell } from '../../ShellContext';

export interface BrivetSoulAndMediaProps {
  brivet: BrivetConfiguration;
}

/** The Brivet's voice, when its settings hold one of the known extensions. */
function savedVoice(value: unknown): Voice | undefined {
  if (typeof value !== 'object' || value === null) return undefined;
  const { extension, model, voiceId } = value as Record<string, unknown>;
  if (typeof extension !== 'string' || typeof model !== 'string' || typeof voiceId !== 'string') return undefined;
  return VOICE_PROVIDERS.some((provider) => provider.id === extension) ? { extension, model, voiceId } : undefined;
}

/** The soul picker, the voice preview and the avatar candidates of a Brivet's page. */
export function BrivetSoulAndMedia({ brivet }: BrivetSoulAndMediaProps) {
  const shell = useShell();
  const frame = useModelFrame();
  const snapshot = useWorkspace((state) => state.snapshot);
  const key = snapshot ? profileKey(chatScope(snapshot), brivet.id) : undefined;
  const voice = savedVoice(brivet.voice);
  // Only the Brivet's managers change its soul or avatar; others see them read-only.
  const canManage = snapshot ? isHierarchicalManager(snapshot.orgChart, snapshot.me.id, brivet.id) : false;

  const changeSoul = (soul: string) => {
    runSerialized(brivet.id, () => setBrivetSoul(brivet.id, soul))
      .then(() => shell.refresh())
      .catch((error: unknown) => shell.showError(errorMessage(error)));
  };
  return (
    <div className="flex flex-col gap-4">
      <SoulPicker
        id="brivet-soul-picker"
        value={brivet.soul}
        disabled={!canManage}
        models={frame.models}
        onSelect={changeSoul}
        label={`Soul model for ${brivet.displayName}`}
      />
      {voice && (
        <section
          aria-labelledby="brivet-voice-title"
          className="flex flex-wrap items-start justify-between gap-3 rounded-xl border border-divider bg-content1 px-4 py-3"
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
      {key && canManage && (
        <section
          aria-labelledby="brivet-avatar-title"
          className="rounded-xl border border-divider bg-content1 px-4 py-3"
        >
          <h3 id="brivet-avatar-title" className="mb-3 text-sm font-semibold text-foreground">
            Avatar
          </h3>
          <AvatarPreviews
            key={key}
            id="brivet-avatar"
            profileKey={key}
            suggestedPrompt={`Create a distinctive square (1:1) social profile avatar for ${brivet.displayName}, an AI coworker.`}
            onChange={() => void shell.refresh()}
          />
        </section>
      )}
    </div>
  );
}
