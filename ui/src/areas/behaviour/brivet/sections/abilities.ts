// The abilities panel's draft: media models, extroversion and how many
// recent messages the Brivet reads, and the change it saves.
import type { MediaModel } from '../../../data/catalog';
import { contextMessagesOf, extroversionOf } from '../../workflow/participation';
import type { Voice } from '../../../../native/nativeRecords';
import type { BrivetConfiguration } from '../../../data/workspace/types';
import { savedVoice, voiceChange } from './voiceChoice';

export const MEDIA_MODEL_KEYS = ['visionModel', 'imageModel', 'videoModel', 'audioModel'] as const;
export type MediaModelKey = (typeof MEDIA_MODEL_KEYS)[number];

export interface AbilitiesDraft extends Record<MediaModelKey, string> {
  extroversion: number;
  /** As typed: only a whole number from 1 to 150 is passed on. */
  contextMessages: string;
  /** Absent for "No voice". */
  voice?: Voice;
}

export const CONTEXT_MESSAGES_REFUSAL = 'Enter a whole number from 1 to 150.';

function modelId(value: unknown): string {
  return typeof value === 'string' ? value : '';
}

export function abilitiesOf(brivet: BrivetConfiguration): AbilitiesDraft {
  const voice = savedVoice(brivet.voice);
  return {
    visionModel: modelId(brivet.visionModel),
    imageModel: modelId(brivet.imageModel),
    videoModel: modelId(brivet.videoModel),
    audioModel: modelId(brivet.audioModel),
    extroversion: extroversionOf(brivet),
    contextMessages: String(contextMessagesOf(brivet)),
    ...(voice ? { voice } : {}),
  };
}

/** The recent-message count a text stands for, when it is a whole number from 1 to 150. */
export function contextMessageCount(text: string): number | undefined {
  if (!/^\s*\d+\s*$/.test(text)) return undefined;
  const count = Number(text);
  return count >= 1 && count <= 150 ? count : undefined;
}

/** Only the keys that differ from the saved values; a count out of range is left out. */
export function abilityChanges(saved: AbilitiesDraft, draft: AbilitiesDraft): Record<string, unknown> {
  const changes: Record<string, unknown> = {};
  for (const key of MEDIA_MODEL_KEYS) if (draft[key] !== saved[key]) changes[key] = draft[key];
  if (draft.extroversion !== saved.extroversion) changes.extroversion = draft.extroversion;
  const count = contextMessageCount(draft.contextMessages);
  if (count !== undefined && count !== contextMessageCount(saved.contextMessages)) changes.contextMessages = count;
  return { ...changes, ...voiceChange(saved.voice, draft.voice) };
}

export interface ModelOption {
  id: string;
  label: string;
}

/** "None", a saved id the catalog no longer lists, then the catalog's models. */
export function mediaModelOptions(models: readonly MediaModel[], saved: string): ModelOption[] {
  const listed = models.map((model) => ({ id: model.id, label: model.name || model.id }));
  const missing = saved !== '' && !models.some((model) => model.id === saved);
  return [{ id: '', label: 'None' }, ...(missing ? [{ id: saved, label: `${saved} (saved)` }] : []), ...listed];
}
