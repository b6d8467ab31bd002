// Generating an avatar from a description with an OpenRouter image model. The
// image comes back as a data URL and becomes an avatar candidate of the
// profile; nothing is kept natively.
import { invoke } from '../../../native';
import { hostBackend } from '../../../native/backend';
import { errorMessage } from '../../../kit/errorMessage';
import { addAvatarPreview } from './profileStore';
import { isInlineAvatar, type ProfileRecord } from './profileRecord';

const avatarSource = hostBackend<{ generate(model: string, prompt: string): Promise<unknown> }>({
  desktop: { generate: (model, prompt) => invoke('openrouter_avatar_generate', { model, prompt }) },
  preview: { generate: () => Promise.reject(new Error('Avatar generation requires the Brivet desktop app.')) },
});

/** The generated image as a data URL the avatar store accepts. */
export async function generateAvatarImage(model: string, prompt: string): Promise<string> {
  const image = await avatarSource().generate(model, prompt);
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
