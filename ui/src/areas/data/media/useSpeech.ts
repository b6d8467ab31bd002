import { useCallback, useEffect, useRef, useState } from 'react';
import { hostBackend } from '../../../native/backend';
import type { Voice } from '../../../native/nativeRecords';
import { errorMessage } from '../../../kit/errorMessage';
import { readAloudText, speak } from './voice';

export interface Speech {
  /** The audio to play once generated. */
  audioUrl: string;
  generating: boolean;
  error: string;
  /** Off while a request runs, without a voice and outside the desktop app. */
  disabled: boolean;
  generate: () => void;
}

interface SpeechState {
  /** The voice and text the state belongs to; another pair starts afresh. */
  key: string;
  audioUrl: string;
  generating: boolean;
  error: string;
}

// Speech is made by the native side: the browser preview offers none.
const speechAvailable = hostBackend({ desktop: true, preview: false });

/**
 * Speech of a text in a voice, generated on request: "Read aloud" passes a
 * reply (cut to what is read), the voice preview its greeting. An answer for
 * an earlier voice or text, or for a view that went away, is dropped.
 */

export function useSpeech(voice: Voice | undefined, text: string): Speech {
  const key = JSON.stringify([voice?.extension, voice?.model, voice?.voiceId, text]);
  const [state, setState] = useState<SpeechState>({ key, audioUrl: '', generating: false, error: '' });
  const latestRequest = useRef(0);
  useEffect(
    () => () => {
      latestRequest.current += 1;
    },
    [],
  );

  const generate = useCallback(() => {
    if (!voice) return;
    const request = ++latestRequest.current;
    setState({ key, audioUrl: '', generating: true, error: '' });
    speak(voice, readAloudText(text)).then(
      (audioUrl) => {
        if (request === latestRequest.current) setState({ key, audioUrl, generating: false, error: '' });
      },
      (error: unknown) => {
        if (request === latestRequest.current) {
          setState({ key, audioUrl: '', generating: false, error: errorMessage(error) });
        }
      },
    );
  }, [voice, text, key]);

  const shown = state.key === key ? state : { key, audioUrl: '', generating: false, error: '' };
  return {
    audioUrl: shown.audioUrl,
    generating: shown.generating,
    error: shown.error,
    disabled: shown.generating || !speechAvailable() || !voice,
    generate,
  };
}
