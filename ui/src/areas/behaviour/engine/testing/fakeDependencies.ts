// A dependency record for session tests: an in-memory journal whose saves
// can be made to fail, recorded runtime events, a workspace refresh from the
// fixture, and a reply turn that records what it was given.
import { validateChatMessage, type LocalChatMessage } from '../../../data/journal/records';
import type { RuntimeEventRecord } from '../../../data/journal/runtimeEvents';
import type { RefreshedWorkspace, SessionDependencies } from '../dependencies';
import type { ReplyTurn, ReplyTurnInput } from '../replyTurn';
import type { SessionState } from '../../../data/conversations/types';
import type { BrivetChatSession } from '../session';
import { context } from '../../../data/conversations/testing/fixtures';

export interface FakeJournal {
  dependencies: SessionDependencies;
  /** Every version saved, in order. */
  saved: LocalChatMessage[];
  runtimeEvents: RuntimeEventRecord[];
  turns: ReplyTurnInput[];
  /** The next saves fail with this sentence, once each. */
  failSaves(...sentences: string[]): void;
  /** Saves wait until this promise resolves. */
  holdSaves(until: Promise<void>): void;
  journal(): LocalChatMessage[];
}

export function fakeJournal(
  options: { turn?: ReplyTurn | null; initial?: LocalChatMessage[]; refreshed?: Partial<RefreshedWorkspace> } = {},
): FakeJournal {
  const saved: LocalChatMessage[] = [...(options.initial ?? [])];
  const runtimeEvents: RuntimeEventRecord[] = [];
  const turns: ReplyTurnInput[] = [];
  const failures: string[] = [];
  let hold: Promise<void> = Promise.resolve();
  const journal = () => {
    const latest = new Map<string, LocalChatMessage>();
    for (const message of saved) latest.set(message.id, message);
    return [...latest.values()].map((message) => structuredClone(message));
  };
  const recordingTurn: ReplyTurn = async (input) => {
    turns.push(input);
    input.session.finish({ status: 'responded' });
  };
  const base = context();
  const dependencies: SessionDependencies = {
    load: async () => journal(),
    save: async (_scope, message) => {
      await hold;
      const failure = failures.shift();
      if (failure !== undefined) throw new Error(failure);
      validateChatMessage(message);
      saved.push(structuredClone(message));
    },
    runtimeEvent: async (_scope, event) => void runtimeEvents.push(event),
    refresh: async () => ({
      brivets: base.brivets,
      orgChart: base.orgChart,
      workspace: base.workspace,
      conversations: base.conversations,
      brivetChannels: base.brivetChannels,
      ...options.refreshed,
    }),
    ...(options.turn === null ? {} : { replyTurn: options.turn ?? recordingTurn }),
  };
  return {
    dependencies,
    saved,
    runtimeEvents,
    turns,
    failSaves: (...sentences) => failures.push(...sentences),
    holdSaves: (until) => {
      hold = until;
    },
    journal,
  };
}

/** Resolves once the session has nothing queued or running. */
export function idle(session: BrivetChatSession): Promise<void> {
  return until(session, (state) => !state.busy);
}

export function until(session: BrivetChatSession, predicate: (state: SessionState) => boolean): Promise<void> {
  return new Promise((resolve) => {
    const check = () => {
      if (!predicate(session.snapshot())) return false;
      stop();
      resolve();
      return true;
    };
    const stop = session.subscribe(check);
    // Let queued work start before judging the current state.
    void Promise.resolve().then(check);
  });
}
