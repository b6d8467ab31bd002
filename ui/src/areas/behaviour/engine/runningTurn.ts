// What a running reply turn carries from step to step (its preparation,
// model steps, action loop, ending and failure path), and what one model step
// reads as. The turn's reply, whether it is on screen, its first failed save
// and its model change only through the methods here, so every step that
// writes the reply saves it the same way. The order of the steps is the
// driver's (`runReplyTurn`): no step calls back into it.
import type { LocalChatMessage } from '../../data/journal/records';
import type { RemoteRunUncertainError } from '../remote/remoteRuns';
import type { BrivetConfiguration } from '../../data/workspace/types';
import type { ReplyAction } from './actions';
import type { ReplyTurnInput, SessionDependencies, TurnSession } from './dependencies';
import type { InferenceMessage } from './inferenceMessages';
import { newTurnActionState, type TurnActionState } from './turnActionState';
import type { ConversationContext, ConversationEvent } from '../../data/conversations/types';

/** What a step changes of the reply message; its identity stays. */
export type ReplyPatch = Partial<Omit<LocalChatMessage, 'id' | 'conversationId' | 'senderId' | 'turnId'>>;

interface TurnStart {
  input: ReplyTurnInput;
  /** The caller's context with the event, its cause and the trace of this turn. */
  context: ConversationContext;
  reply: LocalChatMessage;
  /** The remote runs the turn's coding tools start. */
  remoteRuns?: FollowedRemoteRuns;
}

/** What a failed coding tool call leaves when a remote run it started may still be working. */
export interface RemoteUncertainty {
  /**
   * The error that ends the turn: the failure itself when it says the
   * outcome is not confirmed, else, unless the turn was stopped, one built
   * from a run this turn started that has not settled or was interrupted.
   */
  of(error: unknown, stopped: boolean): RemoteRunUncertainError | undefined;
  /** A running task takes the run's fields and is blocked with the error's sentence. */
  blockTask(error: RemoteRunUncertainError): Promise<void>;
}

/** The turn's model requests, one per step; the failure path reads whether model setup was wanted. */
export interface TurnModelRequests {
  /** The first attempt of the latest step failed for want of model setup. */
  readonly firstAttemptNeedsSetup: boolean;
  step(messages: InferenceMessage[], label?: string): Promise<{ text: string; model: string }>;
}

/** The remote runs a turn follows, as its coding-tool calls use them. */
export interface FollowedRemoteRuns extends RemoteUncertainty {
  /**
   * The tool call has its result: once the task has every field the run
   * gave it, a run this turn started and saw to a confirmed end no longer
   * keeps the task waiting. One still going, or interrupted, stays pending:
   * the session's poll settles it.
   */
  toolFinished(stopped: boolean): Promise<void>;
}

/** The state of a running turn, shared by its preparation, its ending and its failure path. */
export class RunningTurn {
  readonly input: ReplyTurnInput;
  readonly dependencies: SessionDependencies;
  readonly session: TurnSession;
  readonly brivet: BrivetConfiguration;
  readonly event: ConversationEvent;
  readonly context: ConversationContext;
  readonly signal: AbortSignal;
  readonly actions: TurnActionState = newTurnActionState();
  readonly discussionDelivery: boolean;
  /** The remote runs this turn's coding tools started. */
  readonly remoteRuns?: FollowedRemoteRuns;
  private current: LocalChatMessage;
  private onScreen = false;
  private firstSaveFailure: { cause: unknown } | undefined;
  private turnModel: TurnModelRequests | undefined;

  constructor({ input, context, reply, remoteRuns }: TurnStart) {
    this.input = input;
    this.dependencies = input.dependencies;
    this.session = input.session;
    this.brivet = input.delivery.brivet;
    this.event = input.delivery.event;
    this.context = context;
    this.signal = input.signal;
    this.discussionDelivery = this.event.type === 'channel.discuss';
    this.current = reply;
    if (remoteRuns) this.remoteRuns = remoteRuns;
  }

  /** The reply message as the turn last wrote it. */
  get reply(): LocalChatMessage {
    return this.current;
  }

  /** The reply message has been saved and shown. */
  get shown(): boolean {
    return this.onScreen;
  }

  /** The first save of the turn that failed. */
  get saveFailure(): { cause: unknown } | undefined {
    return this.firstSaveFailure;
  }

  /** The turn's model, once its prompt is built. */
  get model(): TurnModelRequests | undefined {
    return this.turnModel;
  }

  useModel(model: TurnModelRequests): void {
    this.turnModel = model;
  }

  /** Changes the reply without saving it (the caller saves or shows it itself). */
  revise(patch: ReplyPatch): LocalChatMessage {
    this.current = { ...this.current, ...patch };
    return this.current;
  }

  /** Remembers the first failed save of the turn: the turn then ends as not saved. */
  saveFailed(cause: unknown): void {
    this.firstSaveFailure ??= { cause };
  }

  /** Saves a message of the turn; the first failure is remembered and every failure passes on. */
  async save(message: LocalChatMessage): Promise<void> {
    try {
      await this.session.save(message);
    } catch (error) {
      this.saveFailed(error);
      throw error;
    }
  }

  /** Changes the reply and saves it. */
  async saveReply(patch: ReplyPatch = {}): Promise<LocalChatMessage> {
    await this.save(this.revise(patch));
    return this.current;
  }

  /**
   * Changes the reply, saves it and shows it: from here on the reply is on
   * screen. The first showing does not wait for its save, so the working
   * reply appears with the send; a save that fails puts back what was shown
   * before (a remote run's follow-up keeps its id from one attempt to the next).
   */
  async showReply(patch: ReplyPatch = {}): Promise<void> {
    if (this.onScreen) {
      await this.saveReply(patch);
      this.session.show(this.current);
      return;
    }
    const reply = this.revise(patch);
    const earlier = this.session.state().messages.find((shown) => shown.id === reply.id);
    this.session.show(reply);
    try {
      await this.save(reply);
    } catch (error) {
      if (earlier) this.session.show(earlier);
      else this.session.remove(reply.id);
      throw error;
    }
    this.onScreen = true;
  }
}

export interface StepRead {
  /** The step's text, normalised. */
  text: string;
  document?: Record<string, unknown>;
  action?: ReplyAction;
}
