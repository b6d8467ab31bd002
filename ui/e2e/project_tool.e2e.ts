// A Brivet asked by the owner answers with a project tool call: the real
// engine checks the request, the native side links the owner's chat to the
// project store, and the turn goes on to the Brivet's final reply.
import { randomUUID } from 'node:crypto';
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
const CHANNEL = 'channel-general';

interface Message {
  id: string;
  body: string;
  status: string;
  replyToMessageId?: string;
}

interface StoredProject {
  id: string;
  links: { title: string; source: { kind: string; url?: string } }[];
}

describe('the project tool in a Brivet’s turn', () => {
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

  async function command<T>(name: string, args: Record<string, unknown>): Promise<T> {
    const answer = await invokeInPage(app.driver, name, args);
    if (!answer.ok) throw new Error(`${name}: ${String(answer.error)}`);
    return answer.value as T;
  }

  it('links the owner’s chat to the project and finishes the reply', async () => {
    const created = await command<{ projects: StoredProject[] }>('change_projects', {
      scope,
      change: { kind: 'create', name: 'Apollo' },
    });
    const projectId = created.projects[0]!.id;
    await command('change_projects', {
      scope,
      change: { kind: 'assignBrivet', projectId, brivetId: BRIVET, assigned: true },
    });

    const url = `codex://threads/${randomUUID()}`;
    const toolCall = { action: 'project_tool', request: { tool: 'link_source', projectId, title: 'Launch chat', url } };
    // The first step calls the tool; the step that sees its result answers.
    chat.answerWhen(
      'openai/gpt-5',
      (body) => !JSON.stringify(body).includes('alreadyLinked'),
      streamedReply(JSON.stringify(toolCall), { pieces: 2 }),
    );
    chat.answer('openai/gpt-5', streamedReply('Linked the launch chat to Apollo.'));

    const sent = await consoleCall<Message>(app.driver, 'sendMessage', CHANNEL, `@persephone link ${url} to Apollo.`);
    let reply: Message | undefined;
    await app.driver.wait(async () => {
      const read = await invokeInPage(app.driver, 'chat_history_read', { scope, conversationId: CHANNEL });
      reply = (read.value as Message[]).find((message) => message.replyToMessageId === sent.id);
      return reply !== undefined && reply.status !== 'working';
    }, 30_000);
    expect(reply).toMatchObject({ status: 'complete' });
    expect(reply!.body).toContain('Linked the launch chat to Apollo.');

    const stored = await command<{ projects: StoredProject[] }>('load_projects', { scope });
    expect(stored.projects[0]!.links).toEqual([
      expect.objectContaining({ title: 'Launch chat', source: expect.objectContaining({ kind: 'url', url }) }),
    ]);

    const prompts = chat.requests.map((request) => JSON.stringify(request.body.messages));
    expect(prompts.length).toBeGreaterThanOrEqual(2);
    // The Brivet was told about its project and how to call the tools, then shown the tool's answer.
    expect(prompts[0]).toContain('Saved project context for your current assignments');
    expect(prompts[0]).toContain('{\\"action\\":\\"project_tool\\",\\"request\\":{\\"tool\\":\\"sources\\"');
    expect(prompts.at(-1)).toContain('alreadyLinked');
  });
});
