import { until } from 'selenium-webdriver';
import { describe, expect, it } from 'vitest';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { dataDir } from './harness';
import { STAND_IN_OPENROUTER_KEY } from './standIns/hostedChat';
import { cliRequest, cliRequestOnceServed } from './support/cliClient';
import { useSocketWorkspace } from './support/socketWorkspace';

// The command language answered by the running window through its socket.
describe('commands sent to the command socket', () => {
  const world = useSocketWorkspace({
    services: { openRouterKeys: [STAND_IN_OPENROUTER_KEY], featherlessKeys: [] },
  });

  it('shows the workspace as its owner', async () => {
    const answer = await cliRequestOnceServed({ command: 'workspace.show' });
    expect(answer).toMatchObject({ ok: true, result: { id: world.scope.workspaceId, actorId: world.scope.userId } });
  });

  it('lists agents and conversations', async () => {
    const agents = await cliRequest({ command: 'agents.list' });
    expect(agents.ok).toBe(true);
    const list = (agents as { result: { id: string; handle: string; managerId?: string }[] }).result;
    expect(list.find((agent) => agent.handle === 'persephone')).toMatchObject({ id: 'brivet-persephone' });
    const conversations = await cliRequest({ command: 'conversations.list' });
    expect((conversations as { result: { id: string }[] }).result).toContainEqual({
      id: 'channel-general',
      kind: 'channel',
      name: 'general',
    });
  });

  it('sends a message that appears in the window, and lists it', async () => {
    const card = await world.app.driver.wait(
      until.elementLocated({ css: '#sidebar-conversation-channel-general' }),
      20_000,
    );
    await card.click();
    const body = 'Sent from a terminal through the socket';
    expect(await cliRequest({ command: 'messages.send', conversation: '#general', body })).toEqual({
      ok: true,
      result: { sent: true, conversationId: 'channel-general' },
    });
    await world.app.driver.wait(
      until.elementLocated({ xpath: `//article[contains(normalize-space(.), "${body}")]` }),
      20_000,
    );
    const listed = await cliRequest({ command: 'messages.list', conversation: 'GENERAL', limit: 100 });
    expect((listed as { result: { body: string }[] }).result.map((message) => message.body)).toContain(body);
  });

  it('answers refusals with their sentence', async () => {
    const ids = Array.from({ length: 10 }, (_, index) => `m${index}`);
    const cases: [unknown, string][] = [
      [{ command: 'workspace.delete' }, 'Unknown Brivet command.'],
      [{ command: 'agents.list', zeus: true }, 'Brivet CLI identity and Zeus mode are set by the runtime.'],
      [{ command: 'messages.list', conversation: 'general', limit: 0 }, 'List between 1 and 100 messages.'],
      [
        { command: 'messages.delete', conversation: 'general', messageIds: ids },
        'Deleting 10 or more messages requires the in-chat confirmation flow or a Brivet with Zeus mode.',
      ],
      [{ command: 'agents.update', brivet: 'self', config: {} }, 'Brivet unavailable or ambiguous. Use its exact ID.'],
    ];
    for (const [request, error] of cases) expect(await cliRequest(request)).toEqual({ ok: false, error });
  });

  it('answers requests sent together, each on its own', async () => {
    const answers = await Promise.all([
      cliRequest({ command: 'agents.context' }),
      cliRequest({ command: 'workspace.show' }),
      cliRequest({ command: 'behavior.show', brivet: '@persephone' }),
      cliRequest({ command: 'nothing' }),
    ]);
    expect(answers.map((answer) => answer.ok)).toEqual([true, true, true, false]);
    expect(answers[2]).toEqual({
      ok: true,
      result: { brivetId: 'brivet-persephone', workflow: expect.anything() as unknown },
    });
  });

  it('creates an agent that the version store commits and the Brivets list shows', async () => {
    const created = await cliRequest({
      command: 'agents.create',
      config: { name: 'Terminal Tess', handle: 'tess', systemPrompt: 'Keep the release notes.' },
      requestId: 'tess-1',
    });
    expect(created).toMatchObject({
      ok: true,
      result: {
        saved: true,
        brivet: { id: 'brivet-request-tess-1', handle: 'tess' },
        execution: { status: 'unverified' },
      },
    });
    const versions = await cliRequest({ command: 'agents.list' });
    expect((versions as { result: { id: string }[] }).result.map((agent) => agent.id)).toContain(
      'brivet-request-tess-1',
    );
    await world.app.driver.executeScript('window.location.hash = "#/brivets"');
    await world.app.driver.wait(
      until.elementLocated({ xpath: '//*[contains(normalize-space(.), "Terminal Tess")]' }),
      20_000,
    );
  });

  it('checks a new agent’s soul with its provider before saving it', async () => {
    const unroutable = await cliRequest({
      command: 'agents.create',
      config: { name: 'Bare Bo', handle: 'bo', systemPrompt: 'Answer questions.', soul: 'gpt-5' },
      requestId: 'bo-1',
    });
    expect(unroutable).toEqual({
      ok: false,
      error:
        "Set up this Brivet's model with OpenRouter before sending a message. Choose an exact, provider-qualified model ID or a mapped Soul.",
    });
    const listed = (await cliRequest({ command: 'agents.list' })) as { result: { id: string }[] };
    expect(listed.result.map((agent) => agent.id)).not.toContain('brivet-request-bo-1');

    const routed = await cliRequest({
      command: 'agents.create',
      config: {
        name: 'Routed Rae',
        handle: 'rae',
        systemPrompt: 'Answer questions.',
        soul: 'anthropic/claude-sonnet-5.5',
      },
      requestId: 'rae-1',
    });
    expect(routed).toMatchObject({
      ok: true,
      result: {
        brivet: { id: 'brivet-request-rae-1', soul: 'anthropic/claude-sonnet-5.5' },
        modelSetup: { unavailable: [], checkedHostedModels: ['anthropic/claude-sonnet-5.5'] },
      },
    });
    // Enabling the soul saved its route, so the Brivet can answer at once.
    const routes = JSON.parse(readFileSync(join(dataDir(world.home), 'openrouter-models.json'), 'utf8')) as Record<
      string,
      { openrouterId: string }
    >;
    expect(routes['anthropic/claude-sonnet-5.5']?.openrouterId).toBe('anthropic/claude-sonnet-5.5');
  });
});
