// The actions of the frames settings page and the sentence each one reports.
import { invoke } from '../../../native';
import type { Frame } from './frameRecords';
import { installFrame, installFrameFile } from './frameStore';
import { setFrameInstalled, type HostedFrame } from './frameSwitches';

const PROVIDER_NAMES: Readonly<Record<HostedFrame, string>> = { openrouter: 'OpenRouter', featherless: 'Featherless' };

/** Installs a model-picker file from the user's computer; raises the reason it was refused. */
export function installLocalFrameFile(text: string): string {
  installFrameFile(text);
  return 'Local model-picker frame installed without store review. Previous access replaced.';
}

export function restoreBundledFrame(): string {
  installFrame(null);
  return 'Bundled model picker restored.';
}

export function installProviderFrame(frame: HostedFrame, install: boolean): string {
  setFrameInstalled(frame, install);
  const name = PROVIDER_NAMES[frame];
  return install
    ? `${name} Frame installed locally without review.`
    : `${name} Frame removed. Saved credentials remain until you forget the key.`;
}

/** Forgets the saved key of a hosted provider; the environment's key, if any, stays in use. */
export async function forgetProviderKey(frame: HostedFrame): Promise<string> {
  if (frame === 'openrouter') {
    await invoke('openrouter_forget_key');
    return 'Saved key removed. An OPENROUTER_API_KEY environment variable, if configured, remains available.';
  }
  await invoke('featherless_forget_key');
  return 'Saved Featherless key removed. A FEATHERLESS_API_KEY environment variable, if configured, remains available.';
}

/** "Installed by default" for a provider frame that is on, else "Not installed", with its version. */
export function providerFrameStatus(installed: boolean): string {
  return `${installed ? 'Installed by default' : 'Not installed'} · v1.0.0`;
}

/** The model picker's summary line. */
export function frameSummary(frame: Frame): string {
  return `Version ${frame.version} · ${frame.models.length} ranked models`;
}
