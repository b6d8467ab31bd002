import { Button } from '@heroui/react';
import { LuVolume2 } from 'react-icons/lu';
import type { Voice } from '../../../native/nativeRecords';
import { useSpeech } from './useSpeech';
import { readAloudNote } from './voice';

export interface ReadAloudProps {
  /** Prefix of the control's element ids. */
  id: string;
  voice: Voice;
  body: string;
}

/** "Read aloud" under a reply: the first 4,000 characters spoken in the Brivet's voice. */
export function ReadAloud({ id, voice, body }: ReadAloudProps) {
  const speech = useSpeech(voice, body);
  const note = readAloudNote(body);
  return (
    <div id={id} className="flex flex-col gap-1.5">
      <div className="flex flex-wrap items-center gap-2">
        <Button
          id={`${id}-generate`}
          size="sm"
          variant="light"
          startContent={<LuVolume2 aria-hidden className="size-4" />}
          isDisabled={speech.disabled}
          isLoading={speech.generating}
          onPress={speech.generate}
        >
          {speech.generating ? 'Generating speech…' : 'Read aloud'}
        </Button>
        {note && <span className="text-xs text-default-500">{note}</span>}
      </div>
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
