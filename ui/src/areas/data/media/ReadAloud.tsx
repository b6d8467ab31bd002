import type { Voice } from '../../../native/nativeRecords';
import { SpeechButton, SpeechResult } from './SpeechControls';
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
        <SpeechButton id={id} speech={speech} label="Read aloud" generatingLabel="Generating speech…" variant="light" />
        {note && <span className="text-xs text-default-500">{note}</span>}
      </div>
      <SpeechResult id={id} speech={speech} />
    </div>
  );
}
