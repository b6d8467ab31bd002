import type { Voice } from '../../../native/nativeRecords';
import { SpeechButton, SpeechResult } from './SpeechControls';
import { useSpeech } from './useSpeech';
import { VOICE_PREVIEW_TEXT } from './voice';

export interface VoicePreviewButtonProps {
  id: string;
  /** The voice as edited; without a model there is nothing to preview. */
  voice: Voice | undefined;
}

/** "Preview voice": the settings page's greeting spoken in the edited voice. */
export function VoicePreviewButton({ id, voice }: VoicePreviewButtonProps) {
  const usable = voice && voice.model !== '' ? voice : undefined;
  const speech = useSpeech(usable, VOICE_PREVIEW_TEXT);
  return (
    <div className="flex flex-col gap-1.5">
      <SpeechButton
        id={id}
        speech={speech}
        label="Preview voice"
        generatingLabel="Generating…"
        variant="flat"
        className="w-fit"
      />
      <SpeechResult id={id} speech={speech} />
    </div>
  );
}
