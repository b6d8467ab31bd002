import { Button } from '@heroui/react';
import { LuVolume2 } from 'react-icons/lu';
import type { Voice } from '../../../native/nativeRecords';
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
      <Button
        id={`${id}-generate`}
        size="sm"
        variant="flat"
        className="w-fit"
        startContent={<LuVolume2 aria-hidden className="size-4" />}
        isDisabled={speech.disabled}
        isLoading={speech.generating}
        onPress={speech.generate}
      >
        {speech.generating ? 'Generating…' : 'Preview voice'}
      </Button>
      {speech.audioUrl && (
        <audio id={`${id}-player`} controls autoPlay src={speech.audioUrl} className="h-9 max-w-sm" />
      )}
      {speech.error && (
        <p id={`${id}-error`} role="alert" className="text-xs text-danger-600 dark:text-danger-400">
          {speech.error}
        </p>
      )}
    </div>
  );
}
