import { useModelFrame } from '../catalog';
import { errorMessage } from '../kit/errorMessage';
import { runSerialized } from '../kit/serialQueue';
import { SoulChoiceDialog } from '../setup';
import { setBrivetSoul } from '../workspace';
import type { SoulChoice as Choice } from './useSoulSetup';

export interface SoulChoiceProps {
  choice: Choice;
  onError: (sentence: string) => void;
  onClose: () => void;
}

/** Frames to wait, at most, for the dialogs above the conversation to finish closing. */
const CLOSING_FRAMES = 120;

/**
 * Puts the keyboard on the failed reply's "Retry reply" (else the composer)
 * once no dialog is open any more: a dialog that closes gives the focus back
 * to what had it before, which the setup dialogs took away.
 */
function focusRetryOf(messageId: string, frames = CLOSING_FRAMES): void {
  if (document.querySelector('[role="dialog"]') && frames > 0) {
    requestAnimationFrame(() => focusRetryOf(messageId, frames - 1));
    return;
  }
  const retry = [...(document.getElementById(`message-${messageId}`)?.querySelectorAll('button') ?? [])].find(
    (button) => button.textContent?.trim() === 'Retry reply' && !button.disabled,
  );
  (retry ?? document.getElementById('composer-input'))?.focus();
}

/**
 * Chooses a new soul for a Brivet whose reply failed because no key routes
 * its soul, and saves it; the reply's retry is then one key away.
 */
export function SoulChoice({ choice, onError, onClose }: SoulChoiceProps) {
  const frame = useModelFrame();
  const select = (soul: string) => {
    runSerialized(choice.brivetId, () => setBrivetSoul(choice.brivetId, soul))
      .then(() => focusRetryOf(choice.messageId))
      .catch((error: unknown) => onError(errorMessage(error)));
  };
  return (
    <SoulChoiceDialog
      id="conversation-soul-choice"
      value={choice.soul}
      models={frame.models}
      onSelect={select}
      onClose={onClose}
    />
  );
}
