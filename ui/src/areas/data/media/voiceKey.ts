// The Cartesia key speech calls directly: saved in the system keyring by the
// native side. The browser preview has no keyring, so there it offers none.
import { NOT_DESKTOP_MESSAGE, invoke } from '../../../native';
import { hostBackend } from '../../../native/backend';

export interface VoiceKeyStore {
  /** Whether this window can keep a key at all. */
  readonly available: boolean;
  save(key: string): Promise<void>;
  forget(): Promise<void>;
}

const voiceKeys = hostBackend<VoiceKeyStore>({
  desktop: {
    available: true,
    save: async (key) => {
      await invoke('provider_save_key', { provider: 'Cartesia', key: key.trim() });
    },
    forget: async () => {
      await invoke('provider_forget_key', { provider: 'Cartesia' });
    },
  },
  preview: {
    available: false,
    save: () => Promise.reject(NOT_DESKTOP_MESSAGE),
    forget: () => Promise.reject(NOT_DESKTOP_MESSAGE),
  },
});

export function cartesiaKeyStore(): VoiceKeyStore {
  return voiceKeys();
}
