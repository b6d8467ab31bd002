// The avatar step after a Brivet was created in a creator thread: the
// description it starts from, the image models it offers, and the answers it
// sends back to the conversation.
import type { MediaModel } from '../../../areas/data/catalog';
import type { ProfileRecord } from '../../../areas/data/media/profileRecord';
import { isHierarchicalManager } from '../../../areas/data/workspace/rules';
import { chatScope, sameScope } from '../../../areas/data/workspace/scope';
import type { ChatScope } from '../../../areas/data/journal/records';
import type { BrivetConfiguration, DerivedWorkspaceSnapshot } from '../../../areas/data/workspace/types';

export const AVATAR_PROMPT_LIMIT = 4_000;
export const IMAGE_MODELS_TIMEOUT_MS = 20_000;
export const NO_LONGER_MANAGED = 'This agent is no longer available for you to manage in this workspace.';
export const STEP_INACTIVE = 'This setup step is no longer active. Continue in the current conversation.';

export function avatarTitle(name: string | undefined): string {
  return `Give ${name ?? 'your agent'} an avatar`;
}

/** The widget's own prompt, else the prompt of the Brivet's latest preview, else a portrait description. */
export function initialAvatarPrompt(
  widgetPrompt: string | undefined,
  profile: Pick<ProfileRecord, 'previews'>,
  name: string | undefined,
): string {
  if (widgetPrompt) return widgetPrompt;
  const latest = profile.previews?.at(-1)?.prompt;
  if (latest) return latest;
  return `Create a distinctive square profile avatar for ${name ?? 'this AI coworker'}. Expressive editorial illustration, rich colors, simple background, centered head and shoulders, no text.`;
}

export function savedAvatarMessage(name: string | undefined): string {
  return `I've saved ${name ?? 'the agent'}'s avatar.`;
}

export function skipAvatarMessage(name: string | undefined): string {
  return `Skip the avatar for ${name ?? 'this agent'}.`;
}

/** Only entries with a string id and name; the chosen model when still listed, else the first. */
export function imageModelChoice(models: readonly MediaModel[], chosen: string): string {
  const listed = models.filter((model) => typeof model.id === 'string' && typeof model.name === 'string');
  return listed.some((model) => model.id === chosen) ? chosen : (listed[0]?.id ?? '');
}

/** The Brivet as the workspace holds it now, when the owner still manages it in the same scope. */
export function managedBrivet(
  snapshot: DerivedWorkspaceSnapshot,
  scope: ChatScope,
  brivetId: string,
): BrivetConfiguration | undefined {
  if (!sameScope(chatScope(snapshot), scope)) return undefined;
  const brivet = snapshot.brivets.find((candidate) => candidate.id === brivetId);
  if (!brivet || !isHierarchicalManager(snapshot.orgChart, snapshot.me.id, brivet.id)) return undefined;
  return brivet;
}

/** The image models of the hosted service, given up after the time limit. */
export async function imageModelsWithin(
  load: () => Promise<readonly MediaModel[]>,
  limitMs = IMAGE_MODELS_TIMEOUT_MS,
): Promise<readonly MediaModel[]> {
  let timer: ReturnType<typeof setTimeout> | undefined;
  const timeout = new Promise<never>((_, reject) => {
    timer = setTimeout(() => reject(new Error('timed out')), limitMs);
  });
  try {
    return await Promise.race([load(), timeout]);
  } catch (error) {
    throw new Error('Could not load image models. Try again.', { cause: error });
  } finally {
    clearTimeout(timer);
  }
}
