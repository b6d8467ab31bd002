import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { consoleCall, invokeInPage, makeHome, startApp, type App, type Home } from './harness';

interface Receipt {
  brivetId: string;
  messageId: string;
  addressed: boolean;
  status: string;
  reason?: string;
}

interface Conversation {
  messages: { id: string; body: string; status: string }[];
  events: Receipt[];
  busy: boolean;
  error?: string;
  modelSetupRequest?: { messageId: string; model: string };
}

describe('a message sent in the running window', () => {
  let home: Home;
  let app: App;

  beforeAll(async () => {
    home = makeHome();
    app = await startApp(home);
  });

  afterAll(async () => {
    await app?.stop();
    home?.remove();
  });

  const call = <T>(method: 'sendMessage' | 'conversation', ...args: string[]) =>
    consoleCall<T>(app.driver, method, ...args);

  it('is saved in the journal and reaches the addressed Brivet', async () => {
    const { driver } = app;
    const readStored = async () =>
      JSON.parse(
        (await driver.executeScript('return localStorage.getItem("brivet.workspace.local.v1")')) ?? 'null',
      ) as {
        apiOrigin: string;
        state: { workspace: { id: string; chiefOfStaffId?: string }; me: { id: string } };
      } | null;
    await driver.wait(async () => (await readStored())?.state.workspace.chiefOfStaffId !== undefined, 20_000);
    const stored = (await readStored())!;
    const scope = { workspaceId: stored.state.workspace.id, userId: stored.state.me.id, apiOrigin: stored.apiOrigin };

    const sent = await call<{ id: string; body: string }>(
      'sendMessage',
      'channel-general',
      '  @persephone what is left for the launch?  ',
    );
    expect(sent.body).toBe('@persephone what is left for the launch?');

    let state: Conversation | undefined;
    await driver.wait(async () => {
      state = await call<Conversation>('conversation', 'channel-general');
      return state !== undefined && !state.busy && state.events.some((receipt) => receipt.status === 'failed');
    }, 15_000);
    // No model is set up for this profile: the addressed Brivet's reply fails with the setup sentence, saved.
    const setUp =
      "Set up this Brivet's model with OpenRouter before sending a message. Choose an exact, provider-qualified model ID or a mapped Soul.";
    expect(state!.events).toEqual([
      expect.objectContaining({
        brivetId: 'brivet-persephone',
        messageId: sent.id,
        addressed: true,
        status: 'failed',
        reason: setUp,
      }),
    ]);
    const journal = await invokeInPage(driver, 'chat_history_read', { scope, conversationId: 'channel-general' });
    expect(journal.ok).toBe(true);
    const [saved, reply] = journal.value as { id: string; status: string; error?: string; senderId: string }[];
    expect(saved).toEqual(expect.objectContaining({ id: sent.id, body: sent.body, status: 'sent', role: 'user' }));
    expect(reply).toEqual(expect.objectContaining({ senderId: 'brivet-persephone', status: 'failed', error: setUp }));
    // The open conversation acts on the session's setup request at once: "gpt-5" is no catalog's
    // model, so the provider's key management opens, and the request is spent.
    await driver.wait(
      async () => (await driver.findElements({ css: '#model-setup-modal' })).length > 0,
      10_000,
      'the model setup did not open',
    );
    expect((await call<Conversation>('conversation', 'channel-general')).modelSetupRequest).toBeUndefined();
    expect(state!.error).toBeUndefined();
    // The failed reply shows its sentence in the conversation; the shell's banner stays empty.
    expect(await driver.executeScript('return document.getElementById("shell-error")?.textContent ?? null')).toBeNull();
  });

  it('refuses a conversation the owner is not in, with the sentence', async () => {
    await expect(call('sendMessage', 'channel-nowhere', 'hello')).rejects.toThrow(
      'Only members of the current conversation can send messages.',
    );
  });
});
