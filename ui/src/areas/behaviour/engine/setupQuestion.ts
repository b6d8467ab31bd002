// The setup question: a Chief of Staff's message that carries an answer
// widget and the configuration collected so far, stored as a marker line
// followed by JSON.
import { isPlainObject } from '../../data/journal/records';
import { exceedsCharacters, isBlank } from '../../../kit/text';

export const AGENT_SETUP_MARKER = '<!--brivet-agent-setup:v1-->\n';

export interface ChoiceOption {
  label: string;
  value: string;
}

export type SetupWidget =
  | { kind: 'question' }
  | { kind: 'roles' }
  | { kind: 'namer' }
  | { kind: 'choices'; options: ChoiceOption[] }
  | { kind: 'avatar'; brivetId: string; prompt?: string };

export interface SetupQuestion {
  body: string;
  widget: SetupWidget;
  draft?: Record<string, unknown>;
}

const QUESTION_KEYS = new Set(['body', 'widget', 'draft']);
const FORBIDDEN_DRAFT_KEYS = new Set(['__proto__', 'constructor', 'prototype']);

function onlyKeys(value: Record<string, unknown>, allowed: readonly string[]): boolean {
  return Object.keys(value).every((key) => allowed.includes(key));
}

function isBoundedText(value: unknown, limit: number): value is string {
  return typeof value === 'string' && !isBlank(value) && !exceedsCharacters(value, limit);
}

function holdsForbiddenKey(value: unknown): boolean {
  if (Array.isArray(value)) return value.some(holdsForbiddenKey);
  if (!isPlainObject(value)) return false;
  return Object.keys(value).some((key) => FORBIDDEN_DRAFT_KEYS.has(key) || holdsForbiddenKey(value[key]));
}

function checkedDraft(draft: unknown): Record<string, unknown> {
  const invalid = new Error('Invalid brivet setup draft.');
  if (!isPlainObject(draft)) throw invalid;
  let text: string | undefined;
  try {
    text = JSON.stringify(draft);
  } catch {
    throw invalid;
  }
  if (text === undefined || exceedsCharacters(text, 80_000)) throw invalid;
  const copy = JSON.parse(text) as unknown;
  if (!isPlainObject(copy) || holdsForbiddenKey(copy)) throw invalid;
  return copy;
}

function checkedOptions(options: unknown): ChoiceOption[] | undefined {
  if (!Array.isArray(options) || options.length < 2 || options.length > 8) return undefined;
  const values = new Set<string>();
  const checked: ChoiceOption[] = [];
  for (const option of options) {
    if (!isPlainObject(option) || Object.keys(option).length !== 2) return undefined;
    const { label, value } = option;
    if (!isBoundedText(label, 100) || !isBoundedText(value, 2_000) || values.has(value)) return undefined;
    values.add(value);
    checked.push({ label, value });
  }
  return checked;
}

function checkedWidget(widget: Record<string, unknown>): SetupWidget | undefined {
  switch (widget.kind) {
    case 'question':
    case 'roles':
    case 'namer':
      return onlyKeys(widget, ['kind']) ? { kind: widget.kind } : undefined;
    case 'choices': {
      if (!onlyKeys(widget, ['kind', 'options'])) return undefined;
      const options = checkedOptions(widget.options);
      return options ? { kind: 'choices', options } : undefined;
    }
    case 'avatar': {
      const { brivetId, prompt } = widget;
      if (!onlyKeys(widget, ['kind', 'brivetId', 'prompt']) || !isBoundedText(brivetId, 256)) return undefined;
      if (prompt === undefined || prompt === '') return { kind: 'avatar', brivetId };
      return isBoundedText(prompt, 4_000) ? { kind: 'avatar', brivetId, prompt } : undefined;
    }
    default:
      return undefined;
  }
}

/** The question in its normal form, or the sentence of its first fault. */
export function validateSetupQuestion(value: unknown): SetupQuestion {
  if (
    !isPlainObject(value) ||
    Object.keys(value).some((key) => !QUESTION_KEYS.has(key)) ||
    !isBoundedText(value.body, 12_000) ||
    !isPlainObject(value.widget)
  ) {
    throw new Error('Invalid agent setup question.');
  }
  const draft = value.draft === undefined ? undefined : checkedDraft(value.draft);
  const widget = checkedWidget(value.widget);
  if (!widget) throw new Error('Invalid agent setup widget.');
  return draft === undefined ? { body: value.body, widget } : { body: value.body, widget, draft };
}

export function encodeSetupQuestion(question: SetupQuestion): string {
  return AGENT_SETUP_MARKER + JSON.stringify(question);
}

/** The question a message body carries, or nothing for any other body. */
export function parseSetupQuestion(body: string): SetupQuestion | undefined {
  if (!body.startsWith(AGENT_SETUP_MARKER)) return undefined;
  try {
    return validateSetupQuestion(JSON.parse(body.slice(AGENT_SETUP_MARKER.length)));
  } catch {
    return undefined;
  }
}
