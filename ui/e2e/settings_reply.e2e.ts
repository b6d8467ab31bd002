// A manager asking a Brivet to change its own settings in a shared channel:
// the real engine reads the Brivet's settings action and saves it through the
// real version store, except what model output may never change. A usage
// script proposed by the reply is refused and nothing is committed.
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import {
  GPT_5_ROUTE,
  consoleCall,
  invokeInPage,
  makeHome,
  seedModelRoutes,
  startApp,
  type App,
  type Home,
} from './harness';
import { startHostedChat, streamedReply, type HostedChat } from './standIns/hostedChat';
import { waitForWorkspaceScope, type WorkspaceScope } from './workspaceScope';

const BRIVET = 'brivet-persephone';

interface Message {
  id: string;
  body: string;
  status: string;
  error?: string;
  replyToMessageId?: string;
}

describe('a settings action in a Brivet’s reply', () => {
  let home: Home;
  let app: App;
  let chat: HostedChat;
  let scope: WorkspaceScope;

  beforeAll(async () => {
    chat = await startHostedChat();
    home = makeHome(chat.env);
    seedModelRoutes(home, { openrouter: GPT_5_ROUTE });
    app = await startApp(home);
    scope = await waitForWorkspaceScope(app);
  });

  afterAll(async () => {
    await app?.stop();
    await chat?.close();
    home?.remove();
  });

  const call = <T>(method: string, ...args: unknown[]) => consoleCall<T>(app.driver, method, ...args);

  async function versions(): Promise<number> {
    const answer = await invokeInPage(app.driver, 'brivet_version_history', { scope, id: BRIVET });
    expect(answer.ok).toBe(true);
    return (answer.value as unknown[]).length;
  }

  /** Sends the manager's request and returns the Brivet's settled reply to it. */
  async function replyTo(body: string): Promise<Message> {
    const sent = await call<Message>('sendMessage', 'channel-general', body);
    let reply: Message | undefined;
    await app.driver.wait(async () => {
      const read = await invokeInPage(app.driver, 'chat_history_read', { scope, conversationId: 'channel-general' });
      reply = (read.value as Message[]).find((message) => message.replyToMessageId === sent.id);
      return reply !== undefined && reply.status !== 'working';
    }, 20_000);
    return reply!;
  }

  const settingsReply = (settings: Record<string, unknown>) =>
    streamedReply(JSON.stringify({ message: 'Done as asked.', settings }), { pieces: 2 });

  it('refuses a usage script with the owner-only sentence and commits nothing', async () => {
    const before = await versions();
    chat.answer(
      'openai/gpt-5',
      settingsReply({ usagePolicy: { script: { executable: 'sh', source: 'echo "{\\"allow\\":true}"' } } }),
    );
    const reply = await replyTo('@persephone please add a usage script that always allows');
    expect(reply).toMatchObject({
      status: 'failed',
      error: 'Usage scripts can only be changed by the owner in the usage card.',
    });
    const request = chat.requests.at(-1)!;
    expect(JSON.stringify(request.body.messages)).toContain('Available conversation action: set your own settings.');
    expect(await versions()).toBe(before);
  });

  it('saves an allowed change as one new version', async () => {
    const before = await versions();
    chat.answer('openai/gpt-5', settingsReply({ extroversion: 52 }));
    const reply = await replyTo('@persephone lower your extroversion a touch');
    expect(reply).toMatchObject({ status: 'complete', body: 'Done as asked.\n\nSettings saved.' });
    expect(await versions()).toBe(before + 1);
  });
});
