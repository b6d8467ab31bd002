// Action replies: the one control document a Brivet may answer with instead
// of prose, read strictly. Every kind has exactly its keys; anything else is
// read as a reply and fails as one.
import type { LocalChatMessage } from '../../data/journal/records';
import { isPlainObject } from '../../data/journal/records';
import type { BrivetConfiguration } from '../../data/workspace/types';
import { SILENT_MARKER, extractActionJson, withoutFences, type JsonValue } from '../../data/conversations/actionJson';
import {
  validateCapabilityRequest,
  validateCodingToolRequest,
  type CapabilityRequest,
  type CodingToolRequest,
} from '../coding/codingToolRequests';
import { validateMessageSelection, type MessageSelection } from '../../data/conversations/messageSelection';
import { validateSetupQuestion, type SetupQuestion } from './setupQuestion';
import { exceedsCharacters, isBlank } from '../../../kit/text';

export type ReplyAction =
  | { action: 'silent' }
  | { action: 'respond'; body: string; matchedNodeIds: string[] }
  | { action: 'agent_setup'; question: SetupQuestion }
  | { action: 'brivet_cli' | 'chief_tool' | 'project_tool'; request: JsonValue }
  | { action: 'request_zeus_mode'; reason: string }
  | { action: 'delete_messages'; selection: MessageSelection; confirm: boolean }
  | ({ action: 'message_tool' } & CodingToolRequest)
  | ({ action: 'use_capability' } & CapabilityRequest)
  | { action: 'ask_brain'; prompt: string; matchedNodeIds: string[] };

export const INVALID_EVENT_ACTION = 'The Brivet returned an invalid event action.';
const INVALID_FLAG = 'A discussion flag must identify the current message and have a severity from 1 to 10.';

function keysAre(document: Record<string, unknown>, required: readonly string[], optional: readonly string[] = []) {
  const keys = Object.keys(document);
  return (
    required.every((key) => Object.hasOwn(document, key)) &&
    keys.every((key) => required.includes(key) || optional.includes(key))
  );
}

function stringList(value: unknown): string[] | undefined {
  if (value === undefined) return [];
  return Array.isArray(value) && value.every((item) => typeof item === 'string') ? [...value] : undefined;
}

function withoutAction(document: Record<string, unknown>): Record<string, unknown> {
  const { action: _action, ...rest } = document;
  return rest;
}

function respondAction(document: Record<string, unknown>): ReplyAction {
  const { action, body } = document;
  const matchedNodeIds = stringList(document.matchedNodeIds);
  if (
    action !== 'respond' ||
    !keysAre(document, ['action', 'body'], ['matchedNodeIds']) ||
    typeof body !== 'string' ||
    isBlank(body) ||
    exceedsCharacters(body, 100_000) ||
    !matchedNodeIds
  ) {
    throw new Error(INVALID_EVENT_ACTION);
  }
  return { action: 'respond', body, matchedNodeIds };
}

function documentAction(document: Record<string, unknown>): ReplyAction {
  switch (document.action) {
    case 'silent':
      if (keysAre(document, ['action'])) return { action: 'silent' };
      return respondAction(document);
    case 'agent_setup':
      return { action: 'agent_setup', question: validateSetupQuestion(withoutAction(document)) };
    case 'brivet_cli':
    case 'chief_tool':
    case 'project_tool':
      if (!keysAre(document, ['action', 'request'])) throw new Error('Invalid Brivet tool action.');
      // The document was read from JSON, so its request is JSON too.
      return { action: document.action, request: document.request as JsonValue };
    case 'request_zeus_mode': {
      const { reason } = document;
      if (
        !keysAre(document, ['action', 'reason']) ||
        typeof reason !== 'string' ||
        isBlank(reason) ||
        exceedsCharacters(reason, 500)
      ) {
        throw new Error('Invalid Zeus mode request.');
      }
      return { action: 'request_zeus_mode', reason: reason.trim() };
    }
    case 'delete_messages': {
      const { confirm } = document;
      if (
        !keysAre(document, ['action', 'selection'], ['confirm']) ||
        (confirm !== undefined && typeof confirm !== 'boolean')
      ) {
        throw new Error('Invalid delete action.');
      }
      return {
        action: 'delete_messages',
        selection: validateMessageSelection(document.selection),
        confirm: confirm ?? false,
      };
    }
    case 'message_tool':
      return { action: 'message_tool', ...validateCodingToolRequest(withoutAction(document)) };
    case 'use_capability':
      return { action: 'use_capability', ...validateCapabilityRequest(withoutAction(document)) };
    case 'ask_brain': {
      const { prompt } = document;
      const matchedNodeIds = stringList(document.matchedNodeIds);
      if (
        !keysAre(document, ['action', 'prompt'], ['matchedNodeIds']) ||
        typeof prompt !== 'string' ||
        isBlank(prompt) ||
        exceedsCharacters(prompt, 20_000) ||
        !matchedNodeIds
      ) {
        throw new Error('Invalid brain action.');
      }
      return { action: 'ask_brain', prompt, matchedNodeIds };
    }
    default:
      return respondAction(document);
  }
}

/** The action a reply asks for, or nothing when it carries no "action" document. */
export function parseReplyAction(text: string): ReplyAction | undefined {
  if (text.trim() === SILENT_MARKER) return { action: 'silent' };
  const document = extractActionJson(text);
  if (!document || !Object.hasOwn(document, 'action')) return undefined;
  return documentAction(document);
}

/** The severity of a valid discussion flag on the current message, or nothing when the text is no flag. */
export function parseDiscussionFlag(
  text: string,
  eventMessage: Pick<LocalChatMessage, 'id'>,
  brivet: Pick<BrivetConfiguration, 'id' | 'handle' | 'displayName'>,
): number | undefined {
  let document: unknown;
  try {
    document = JSON.parse(withoutFences(text));
  } catch {
    return undefined;
  }
  if (!isPlainObject(document) || !isPlainObject(document.flags) || !Object.hasOwn(document.flags, 'discuss')) {
    return undefined;
  }
  const { flags, message } = document;
  const severity = flags.discuss;
  const named = document.brivet;
  if (
    !keysAre(document, ['message', 'flags'], ['brivet']) ||
    message !== eventMessage.id ||
    Object.keys(flags).length !== 1 ||
    !Number.isInteger(severity) ||
    (severity as number) < 1 ||
    (severity as number) > 10 ||
    (named !== undefined && named !== brivet.id && named !== brivet.handle && named !== brivet.displayName)
  ) {
    throw new Error(INVALID_FLAG);
  }
  return severity as number;
}
