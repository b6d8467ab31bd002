// The system side of a Brivet's prompt: its own instructions, then its
// behavior text and the participation guidance for this turn.
import type { BrivetConfiguration } from '../../data/workspace/types';
import {
  CAPABILITIES_HEADING,
  CAPABILITY_USE_GUIDANCE,
  CLI_GUIDANCE,
  EXTROVERSION_BUCKETS,
  PROVIDER_DEFAULT_VOICE,
  SELF_MANAGEMENT_GUIDANCE,
  USAGE_GATE_GUIDANCE,
  USAGE_POLICY_LABEL,
  audioModelGuidance,
  contentionLine,
  contextLine,
  extroversionLine,
  imageModelGuidance,
  videoModelGuidance,
  visionModelGuidance,
  voiceGuidance,
} from './behaviorGuidanceTexts';
import { contentionOf, contextMessagesOf, extroversionOf } from './participation';

function setText(value: unknown): string | undefined {
  return typeof value === 'string' && value.trim() !== '' ? value : undefined;
}

function voiceLine(voice: unknown): string {
  if (typeof voice !== 'object' || voice === null) return '';
  const { extension, voiceId, model } = voice as Record<string, unknown>;
  const extensionName = setText(extension);
  const modelName = setText(model);
  if (!extensionName || !modelName) return '';
  return voiceGuidance(extensionName, setText(voiceId) ?? PROVIDER_DEFAULT_VOICE, modelName);
}

function modelLine(value: unknown, line: (model: string) => string): string {
  const model = setText(value);
  return model ? line(model) : '';
}

export function extroversionBucket(extroversion: number): string {
  return EXTROVERSION_BUCKETS[Math.min(EXTROVERSION_BUCKETS.length - 1, Math.floor(extroversion / 20))]!;
}

/** The participation and capability guidance, for the extroversion of this turn. */
export function extroversionGuidance(brivet: BrivetConfiguration, extroversion = extroversionOf(brivet)): string {
  const effective = Math.min(100, Math.max(0, Math.round(extroversion)));
  return [
    CAPABILITIES_HEADING,
    CLI_GUIDANCE,
    SELF_MANAGEMENT_GUIDANCE,
    USAGE_GATE_GUIDANCE,
    brivet.usagePolicy === undefined || brivet.usagePolicy === null
      ? ''
      : USAGE_POLICY_LABEL + JSON.stringify(brivet.usagePolicy),
    modelLine(brivet.visionModel, visionModelGuidance),
    modelLine(brivet.imageModel, imageModelGuidance),
    modelLine(brivet.videoModel, videoModelGuidance),
    modelLine(brivet.audioModel, audioModelGuidance),
    voiceLine(brivet.voice),
    CAPABILITY_USE_GUIDANCE,
    extroversionLine(effective, extroversionBucket(effective)),
    contentionLine(contentionOf(brivet)),
    contextLine(contextMessagesOf(brivet)),
  ]
    .filter((line) => line !== '')
    .join('\n');
}

/**
 * The Brivet's instructions with its behavior text: the behavior tree's text
 * and the guidance above. A "woke" Brivet gets its own instructions alone.
 */
export function effectiveSystemPrompt(
  brivet: BrivetConfiguration,
  extroversion = extroversionOf(brivet),
  behaviorTreeText = '',
): string {
  const base = typeof brivet.systemPrompt === 'string' ? brivet.systemPrompt.trim() : '';
  if (brivet.woke === true) return base;
  const behavior = [behaviorTreeText, extroversionGuidance(brivet, extroversion)]
    .filter((part) => part !== '')
    .join('\n\n');
  return [base, behavior].filter((part) => part !== '').join('\n\n');
}
