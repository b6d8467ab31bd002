import { Button } from '@heroui/react';
import { LuVolume2 } from 'react-icons/lu';
import type { Speech } from './useSpeech';

export interface SpeechButtonProps {
  /** Prefix of the element ids, shared with `SpeechResult`. */
  id: string;
  speech: Speech;
  label: string;
  /** The label while the speech is being made. */
  generatingLabel: string;
  variant: 'light' | 'flat';
  className?: string;
}

/** The button that asks for the speech: "Read aloud" under a reply, "Preview voice" in the settings. */
export function SpeechButton({ id, speech, label, generatingLabel, variant, className }: SpeechButtonProps) {
  return (
    <Button
      id={`${id}-generate`}
      size="sm"
      variant={variant}
      className={className}
      startContent={<LuVolume2 aria-hidden className="size-4" />}
      isDisabled={speech.disabled}
      isLoading={speech.generating}
      onPress={speech.generate}
    >
      {speech.generating ? generatingLabel : label}
    </Button>
  );
}

/** The made speech's player, or the sentence of its failure. */
export function SpeechResult({ id, speech }: { id: string; speech: Speech }) {
  return (
    <>
      {speech.audioUrl && (
        <audio id={`${id}-player`} controls autoPlay src={speech.audioUrl} className="h-9 max-w-sm" />
      )}
      {speech.error && (
        <p id={`${id}-error`} role="alert" className="text-xs text-danger-600 dark:text-danger-400">
          {speech.error}
        </p>
      )}
    </>
  );
}
