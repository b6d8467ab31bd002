import { useModelFrame } from '../../areas/data/catalog';
import { errorMessage } from '../../kit/errorMessage';
import { focusAfterDialogs } from '../../kit/focusAfterDialogs';
import { runSerialized } from '../../kit/serialQueue';
import { SoulChoiceDialog } from '../../areas/behaviour/modelSetup';
import { setBrivetSoul } from '../../areas/behaviour/brivet/lazyConfigurationSaves';
import type { SoulChoice as Choice } from './useSoulSetup';

export interface SoulChoiceProps {
  choice: Choice;
  onError: (sentence: string) => void;
  onClose: () => void;
}

/** The failed reply's "Retry reply", else the composer: the key after a new soul retries the reply. */
function retryOf(messageId: string): HTMLElement | null {
  const retry = [...(document.getElementById(`message-${messageId}`)?.querySelectorAll('button') ?? [])].find(
    (button) => button.textContent?.trim() === 'Retry reply' && !button.disabled,
  );
  return retry ?? document.getElementById('composer-input');
}

/**
 * Chooses a new soul for a Brivet whose reply failed because no key routes
 * its soul, and saves it; the reply's retry is then one key away.
 */
export function SoulChoice({ choice, onError, onClose }: SoulChoiceProps) {
  const frame = useModelFrame();
  const select = (soul: string) => {
    runSerialized(choice.brivetId, () => setBrivetSoul(choice.brivetId, soul))
      .then(() => focusAfterDialogs(() => retryOf(choice.messageId)))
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
