// Whether a provider's key is saved and works, in the words a settings row
// shows. Reading never asks the credential store again after a refusal: only
// the setup dialog's explicit "use saved key" does that.
import { invoke } from '../../../native';

export type KeyState = 'connected' | 'saved' | 'missing' | 'problem';

export interface KeyStatusView {
  state: KeyState;
  text: string;
}

const MISSING: KeyStatusView = { state: 'missing', text: 'No saved key' };

export async function readKeyStatus(provider: string): Promise<KeyStatusView> {
  if (provider === 'OpenRouter' || provider === 'Featherless') {
    const command = provider === 'OpenRouter' ? 'openrouter_status' : 'featherless_status';
    const status = await invoke(command, { retryAccess: false });
    if (!status.has_key) return MISSING;
    return { state: status.valid ? 'connected' : 'problem', text: status.message };
  }
  const saved = await invoke('provider_has_key', { provider, retryAccess: false });
  return saved ? { state: 'saved', text: 'Key saved' } : MISSING;
}

/** The providers whose keys the settings page manages: the frame's, then the two hosted ones, each once. */
export function keyProviders(frameProviders: readonly string[]): string[] {
  return [...new Set([...frameProviders, 'OpenRouter', 'Featherless'])];
}

/** The element id of a provider's key button. */
export function secretButtonId(provider: string): string {
  return `settings-secret-${provider.toLowerCase().replace(/[^a-z0-9]/g, '-')}`;
}
