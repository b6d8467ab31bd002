// The command socket's side in the page: every request the native bridge
// forwards is executed as the owner and answered, each on its own, so a slow
// request never holds up the ones behind it.
import { Channel, invoke } from '../../../native';
import type { BrivetCliReply, BrivetCliRequest } from '../../../native/nativeRecords';

export type CliExecutor = (request: unknown) => Promise<unknown>;

export function cliAnswer(outcome: PromiseSettledResult<unknown>): BrivetCliReply {
  if (outcome.status === 'fulfilled') return { ok: true, result: outcome.value ?? null };
  const reason: unknown = outcome.reason;
  return { ok: false, error: reason instanceof Error ? reason.message : String(reason) };
}

/** Answers one forwarded request once it settles. */
export async function answerCliRequest(execute: CliExecutor, message: BrivetCliRequest): Promise<void> {
  const [outcome] = await Promise.allSettled([execute(message.request)]);
  try {
    await invoke('brivet_cli_reply', { id: message.id, reply: cliAnswer(outcome) });
  } catch (error) {
    console.error('Could not return Brivet CLI response.', error);
  }
}

export async function listenForCliRequests(execute: CliExecutor): Promise<void> {
  const channel = new Channel<BrivetCliRequest>();
  channel.onmessage = (message) => {
    void answerCliRequest(execute, message);
  };
  await invoke('brivet_cli_listen', { onRequest: channel });
}
