import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { invokeInPage, makeHome, startApp, type App, type Home } from './harness';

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
    app.driver.executeAsyncScript<{ ok: boolean; value?: T; error?: string }>(
      `const [method, args, done] = [arguments[0], arguments[1], arguments[arguments.length - 1]];
       window.brivet[method](...args).then((value) => done({ ok: true, value }), (error) => done({ ok: false, error: String(error?.message ?? error) }));`,
      method,
      args,
    );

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
    expect(sent.ok).toBe(true);
    expect(sent.value?.body).toBe('@persephone what is left for the launch?');

    const journal = await invokeInPage(driver, 'chat_history_read', { scope, conversationId: 'channel-general' });
    expect(journal.ok).toBe(true);
    expect(journal.value).toEqual([
      expect.objectContaining({ id: sent.value!.id, body: sent.value!.body, status: 'sent', role: 'user' }),
    ]);

    let state: Conversation | undefined;
    await driver.wait(async () => {
      state = (await call<Conversation>('conversation', 'channel-general')).value;
      return state !== undefined && !state.busy && state.events.length > 0;
    }, 15_000);
    expect(state!.events).toEqual([
      expect.objectContaining({
        brivetId: 'brivet-persephone',
        messageId: sent.value!.id,
        addressed: true,
        status: 'blocked',
        reason: 'Brivets cannot reply in this version of Brivet yet.',
      }),
    ]);
    expect(state!.messages.map((message) => [message.id, message.status])).toEqual([[sent.value!.id, 'sent']]);
    expect(state!.error).toBeUndefined();
    expect(await driver.executeScript('return document.querySelector("[role=alert]")?.textContent ?? null')).toBeNull();
  });

  it('refuses a conversation the owner is not in, with the sentence', async () => {
    expect(await call('sendMessage', 'channel-nowhere', 'hello')).toEqual({
      ok: false,
      error: 'Only members of the current conversation can send messages.',
    });
  });
});
