// What one turn's actions leave behind before its reply is posted: the
// transcripts of coding-tool calls, the receipts of context tools, the label
// of the tool or capability used, and whether any tool ran. It lives for one
// turn only.
import { replyBody } from '../../data/messages/toolTranscript';

export interface TurnActionState {
  /** The transcript of every coding-tool call, in order. */
  exchanges: string[];
  /** Context-tool results the person must see, by receipt key, in insertion order. */
  receipts: Map<string, string>;
  /** "<brain> brain", "<capability> (<model>)" or "@<tool> [<model>]" of what was used. */
  label?: string;
  /** A context or coding tool ran. */
  toolRan: boolean;
}

export function newTurnActionState(): TurnActionState {
  return { exchanges: [], receipts: new Map(), toolRan: false };
}

/** The reply body: the transcript, the receipts, then the given text. */
export function turnReplyBody(state: TurnActionState, text = ''): string {
  return replyBody([...state.exchanges, ...state.receipts.values(), text]);
}
