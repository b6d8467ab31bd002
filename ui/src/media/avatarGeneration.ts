// Generating an avatar from a description with an OpenRouter image model. The
// image comes back as a data URL and becomes an avatar candidate of the
// profile; nothing is kept natively.
import { invoke, isDesktop } from '../native';
import { errorMessage } from '../shell/errorMessage';
import { addAvatarPreview } from './profileStore';
import { isInlineAvatar, type ProfileRecord } from './profileRecord';

/** The generated image as a data URL the avatar store accepts. */
export async function generateAvatarImage(model: string, prompt: string): Promise<string> {
  if (!isDesktop()) throw new Error('Avatar generation requires the Brivet desktop app.');
  const image = await invoke('openrouter_avatar_generate', { model, prompt });
  if (!isInlineAvatar(image)) throw new Error('The provider returned an invalid avatar image.');
  return image;
}

export function canGeneratePreview(model: string, prompt: string, modelsLoading: boolean): boolean {
  return model !== '' && prompt.trim() !== '' && !modelsLoading;
}

/** Generates a candidate for the profile page and stores it with its prompt. */
export async function generateAvatarPreview(profileKey: string, model: string, prompt: string): Promise<ProfileRecord> {
  try {
    return await addAvatarPreview(profileKey, await generateAvatarImage(model, prompt), prompt);
  } catch (error) {
    throw new Error(`Preview generation failed: ${errorMessage(error)}`, { cause: error });
  }
}
