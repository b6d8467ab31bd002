import { describe, expect, it } from 'vitest';
import { checkCliZeusPolicy } from './checks';
import { executeBrivetCliWith } from './executeBrivetCli';
import type { BrivetCliContext } from './context';
import {
  ana,
  anaDm,
  avery,
  brivetContext,
  chief,
  chiefAnaDm,
  chiefDm,
  fakeCli,
  general,
  jordanDm,
  ownerMessage,
  snapshotFixture,
} from './testing/fakeCli';

function run(request: unknown, context?: BrivetCliContext, cli = fakeCli()) {
  return executeBrivetCliWith(cli.services, request, context);
}

const ids = (count: number) => Array.from({ length: count }, (_, index) => `m${index}`);
const zeusSnapshot = snapshotFixture({
  workspace: { ...snapshotFixture().workspace, zeusModeBrivetIds: [ana.id] },
});

describe('refusals of the command language', () => {
  const anaInDm = () => brivetContext(ana.id, anaDm.id).context;
  const chiefInDm = (extra: Partial<BrivetCliContext> = {}) => brivetContext(chief.id, chiefDm.id, extra).context;
  const cases: { name: string; request: unknown; context?: () => BrivetCliContext; sentence: string }[] = [
    { name: 'a list', request: [], sentence: 'Invalid Brivet command.' },
    { name: 'text', request: 'workspace.show', sentence: 'Invalid Brivet command.' },
    {
      name: 'a zeus key',
      request: { command: 'agents.list', zeus: true },
      sentence: 'Brivet CLI identity and Zeus mode are set by the runtime.',
    },
    {
      name: 'an actor key',
      request: { command: 'workspace.show', actorId: 'x' },
      sentence: 'Brivet CLI identity and Zeus mode are set by the runtime.',
    },
    { name: 'an unknown command', request: { command: 'workspace.delete' }, sentence: 'Unknown Brivet command.' },
    { name: 'a prototype key as command', request: { command: 'toString' }, sentence: 'Unknown Brivet command.' },
    {
      name: 'a blank conversation',
      request: { command: 'messages.list', conversation: ' ' },
      sentence: 'Specify a conversation ID or channel name.',
    },
    {
      name: 'a direct message by name',
      request: { command: 'messages.list', conversation: 'Ana' },
      sentence: 'Conversation unavailable or ambiguous. Use its exact ID.',
    },
    {
      name: 'a conversation the owner cannot see',
      request: { command: 'messages.list', conversation: jordanDm.id },
      sentence: 'Conversation unavailable or ambiguous. Use its exact ID.',
    },
    {
      name: 'a zero limit',
      request: { command: 'messages.list', conversation: '#general', limit: 0 },
      sentence: 'List between 1 and 100 messages.',
    },
    {
      name: 'a fractional limit',
      request: { command: 'messages.list', conversation: '#general', limit: 2.5 },
      sentence: 'List between 1 and 100 messages.',
    },
    {
      name: 'a limit of 101',
      request: { command: 'messages.list', conversation: '#general', limit: 101 },
      sentence: 'List between 1 and 100 messages.',
    },
    {
      name: 'a blank body',
      request: { command: 'messages.send', conversation: 'general', body: '  ' },
      sentence: 'Enter a message with up to 100,000 characters.',
    },
    {
      name: 'a body too long',
      request: { command: 'messages.send', conversation: 'general', body: 'x'.repeat(100_001) },
      sentence: 'Enter a message with up to 100,000 characters.',
    },
    {
      name: 'sending where the owner only watches',
      request: { command: 'messages.send', conversation: chiefAnaDm.id, body: 'hi' },
      sentence: 'Only conversation members can write to it.',
    },
    {
      name: 'the owner deleting 10 messages',
      request: { command: 'messages.delete', conversation: 'general', messageIds: ids(10) },
      sentence: 'Deleting 10 or more messages requires the in-chat confirmation flow or a Brivet with Zeus mode.',
    },
    {
      name: 'repeated message ids',
      request: { command: 'messages.delete', conversation: 'general', messageIds: ['a', 'a'] },
      sentence: 'Choose all earlier messages, 1–100 recent messages, or 1–100 distinct message IDs.',
    },
    {
      name: 'a bad deletion request id',
      request: { command: 'messages.delete', conversation: 'general', messageIds: ['a'], requestId: 'a b' },
      sentence: 'Invalid deletion request ID.',
    },
    {
      name: 'a Brivet without Zeus mode sending',
      request: { command: 'messages.send', conversation: anaDm.id, body: 'hi' },
      context: anaInDm,
      sentence: 'Zeus mode is required for a Brivet to send a message through the CLI.',
    },
    {
      name: 'a Brivet without Zeus mode deleting 10',
      request: { command: 'messages.delete', conversation: anaDm.id, messageIds: ids(10) },
      context: anaInDm,
      sentence:
        'Zeus mode is required for CLI deletion of 10 or more messages. Use the in-chat confirmation flow instead.',
    },
    {
      name: 'a Brivet writing elsewhere',
      request: { command: 'messages.list', conversation: 'general' },
      context: anaInDm,
      sentence: 'A Brivet CLI message action is limited to its current conversation.',
    },
    {
      name: 'a Brivet of another scope',
      request: { command: 'agents.list' },
      context: () =>
        brivetContext(ana.id, anaDm.id, { scope: { workspaceId: 'other', userId: avery.id, apiOrigin: 'local' } })
          .context,
      sentence: 'The Brivet or workspace changed.',
    },
    {
      name: 'a Brivet that is gone',
      request: { command: 'agents.list' },
      context: () => brivetContext('brivet-gone', anaDm.id).context,
      sentence: 'The Brivet or workspace changed.',
    },
    {
      name: 'a handle with two at signs',
      request: { command: 'agents.update', brivet: '@@ana', config: {} },
      sentence: 'Brivet unavailable or ambiguous. Use its exact ID.',
    },
    {
      name: 'a blank Brivet',
      request: { command: 'agents.update', brivet: '', config: {} },
      sentence: 'Specify a Brivet ID or handle.',
    },
    {
      name: 'self from the socket',
      request: { command: 'agents.update', brivet: 'self', config: {} },
      sentence: 'Brivet unavailable or ambiguous. Use its exact ID.',
    },
    {
      name: 'an unknown agent field',
      request: { command: 'agents.create', config: {}, extra: 1 },
      sentence: 'Invalid agent command fields.',
    },
    {
      name: 'a bad agent request id',
      request: { command: 'agents.create', config: {}, requestId: 'x'.repeat(81) },
      sentence: 'Invalid agent request ID.',
    },
    {
      name: 'a list as configuration',
      request: { command: 'agents.create', config: [] },
      sentence: 'Agent configuration must be an object.',
    },
    {
      name: 'a model query of 121 characters',
      request: { command: 'agents.context', modelQuery: 'x'.repeat(121) },
      sentence: 'Invalid agent context fields. modelQuery must be a model or provider name of up to 120 characters.',
    },
    {
      name: 'a blank model query',
      request: { command: 'agents.context', modelQuery: ' ' },
      sentence: 'Invalid agent context fields. modelQuery must be a model or provider name of up to 120 characters.',
    },
    {
      name: 'a Brivet other than the chief managing agents',
      request: { command: 'agents.context' },
      context: anaInDm,
      sentence: 'Agent management requires the appointed Chief of staff acting on the current owner request.',
    },
    {
      name: 'the chief answering nobody',
      request: { command: 'agents.context' },
      context: () => chiefInDm({ requestActorId: undefined }),
      sentence: 'Agent management requires the appointed Chief of staff acting on the current owner request.',
    },
    {
      name: 'the chief answering a message not in history',
      request: { command: 'agents.context' },
      context: () => chiefInDm({ history: [] }),
      sentence: 'Agent management requires the appointed Chief of staff acting on the current owner request.',
    },
    {
      name: 'the chief updating a Brivet it does not manage',
      request: { command: 'agents.update', brivet: 'avery', config: {} },
      context: () => chiefInDm(),
      sentence: 'Brivet unavailable or ambiguous. Use its exact ID.',
    },
    {
      name: 'a Brivet reading another tree',
      request: { command: 'behavior.show', brivet: 'chief-of-staff' },
      context: anaInDm,
      sentence: 'A Brivet can only access its own behavior tree through the CLI.',
    },
    {
      name: 'a behavior command with extra fields',
      request: { command: 'behavior.show', brivet: 'ana', workflow: {} },
      sentence: 'Invalid behavior command fields.',
    },
    {
      name: 'a Brivet setting its tree for a non-manager',
      request: { command: 'behavior.set', workflow: { version: 1, nodes: [], edges: [] } },
      context: () => brivetContext(ana.id, anaDm.id, { requestActorId: undefined }).context,
      sentence: 'Only a hierarchical manager can request behavior-tree changes or inspect another Brivet’s tree.',
    },
    {
      name: 'a tree set without a workflow',
      request: { command: 'behavior.set', brivet: 'ana' },
      sentence: 'Invalid workflow.',
    },
  ];
  it.each(cases)('refuses $name', async ({ request, context, sentence }) => {
    await expect(run(request, context?.())).rejects.toThrow(sentence);
  });

  it('refuses identity keys before the workspace is read', async () => {
    const cli = fakeCli();
    await expect(run({ command: 'agents.list', zeus: true }, undefined, cli)).rejects.toThrow('set by the runtime');
    expect(cli.snapshotReads).toBe(0);
    await expect(run({ command: 'workspace.delete' }, undefined, cli)).rejects.toThrow('Unknown Brivet command.');
    expect(cli.snapshotReads).toBe(1);
  });

  it('refuses a changed Brivet before saving its tree', async () => {
    const { context } = brivetContext(ana.id, anaDm.id, { expectedBrivet: { ...ana, systemPrompt: 'older' } });
    const cli = fakeCli();
    await expect(
      run({ command: 'behavior.set', workflow: { version: 1, nodes: [], edges: [] } }, context, cli),
    ).rejects.toThrow('This Brivet changed. Reload before saving its behavior tree.');
    expect(cli.settingsSaves).toEqual([]);
  });
});

describe('reading the workspace', () => {
  it('shows the workspace with its moderators and the actor', async () => {
    expect(await run({ command: 'workspace.show' })).toEqual({
      ...snapshotFixture().workspace,
      moderatorIds: [chief.id],
      actorId: avery.id,
    });
    const { context } = brivetContext(ana.id, anaDm.id);
    expect(await run({ command: 'workspace.show' }, context)).toMatchObject({ actorId: ana.id });
  });

  it('lists agents with their managers from the organization chart', async () => {
    const agents = (await run({ command: 'agents.list' })) as Record<string, unknown>[];
    expect(agents.find((agent) => agent.id === ana.id)).toEqual({
      id: ana.id,
      handle: 'ana',
      displayName: 'Ana',
      presence: 'online',
      roleId: undefined,
      title: 'Brivet',
      managerId: chief.id,
    });
  });

  it('lists the conversations the actor may see', async () => {
    const listed = async (context?: BrivetCliContext) =>
      ((await run({ command: 'conversations.list' }, context)) as { id: string }[]).map(({ id }) => id);
    // The owner sees the DMs of Brivets they manage, never a stranger's.
    expect(await listed()).toEqual([general.id, anaDm.id, chiefDm.id, chiefAnaDm.id]);
    expect(await listed(brivetContext(ana.id, anaDm.id).context)).toEqual([general.id, anaDm.id, chiefAnaDm.id]);
  });

  it.each([
    ['#general', general.id],
    ['GENERAL', general.id],
    [anaDm.id, anaDm.id],
  ])('finds the conversation named %s', async (name, id) => {
    const cli = fakeCli();
    cli.session(id).messages = [ownerMessage({ conversationId: id })];
    const listed = (await run({ command: 'messages.list', conversation: name }, undefined, cli)) as unknown[];
    expect(listed).toHaveLength(1);
    expect(cli.session(id).loads).toEqual([true]);
  });

  it('lists the last messages that are not working, 20 by default', async () => {
    const cli = fakeCli();
    const messages = Array.from({ length: 25 }, (_, index) =>
      ownerMessage({ id: `m${index}`, conversationId: general.id }),
    );
    cli.session(general.id).messages = [...messages, ownerMessage({ id: 'working', status: 'working' })];
    const listed = (await run({ command: 'messages.list', conversation: 'general' }, undefined, cli)) as {
      id: string;
    }[];
    expect(listed.map(({ id }) => id)).toEqual(messages.slice(5).map(({ id }) => id));
    const three = (await run(
      { command: 'messages.list', conversation: 'general', limit: 3 },
      undefined,
      cli,
    )) as unknown[];
    expect(three).toHaveLength(3);
  });

  it('lists a Brivet its own history without deleted or working messages', async () => {
    const source = ownerMessage({ conversationId: anaDm.id });
    const history = [ownerMessage({ id: 'gone', deleted: true }), ownerMessage({ id: 'w', status: 'working' }), source];
    const { context } = brivetContext(ana.id, anaDm.id, { history, sourceMessageId: source.id });
    expect(await run({ command: 'messages.list', conversation: anaDm.id }, context)).toEqual([source]);
  });
});

describe('writing messages', () => {
  it('sends the owner’s untrimmed body through the conversation session', async () => {
    const cli = fakeCli();
    expect(await run({ command: 'messages.send', conversation: '#general', body: ' hi ' }, undefined, cli)).toEqual({
      sent: true,
      conversationId: general.id,
    });
    expect(cli.session(general.id).sent).toEqual([' hi ']);
  });

  it('reports a send the session refuses with its error, else a fixed sentence', async () => {
    const cli = fakeCli();
    cli.session(general.id).sendAccepted = false;
    const send = { command: 'messages.send', conversation: 'general', body: 'hi' };
    await expect(run(send, undefined, cli)).rejects.toThrow('Message could not be sent.');
    cli.session(general.id).error = 'The conversation is busy.';
    await expect(run(send, undefined, cli)).rejects.toThrow('The conversation is busy.');
  });

  it('hands a Brivet in Zeus mode’s trimmed body to its turn', async () => {
    const { context, sent } = brivetContext(ana.id, anaDm.id);
    const cli = fakeCli(zeusSnapshot);
    expect(await run({ command: 'messages.send', conversation: anaDm.id, body: ' done ' }, context, cli)).toEqual({
      conversationId: anaDm.id,
    });
    expect(sent).toEqual(['done']);
  });

  it('deletes 9 messages for the owner under a prefixed request id', async () => {
    const cli = fakeCli();
    const result = await run(
      { command: 'messages.delete', conversation: 'general', messageIds: ids(9), requestId: 'r-1' },
      undefined,
      cli,
    );
    expect(result).toEqual({ conversationId: general.id, deletedIds: ids(9), requestId: 'r-1' });
    expect(cli.session(general.id).deleted).toEqual([{ ids: ids(9), requestId: 'cli:r-1' }]);
  });

  it('lets a Brivet in Zeus mode delete 10 messages through its turn', async () => {
    const { context } = brivetContext(ana.id, anaDm.id);
    const result = await run(
      { command: 'messages.delete', conversation: anaDm.id, messageIds: ids(10) },
      context,
      fakeCli(zeusSnapshot),
    );
    expect(result).toEqual({ conversationId: anaDm.id, deletedIds: ids(10), requestId: 'generated-id' });
  });
});

describe('behavior trees', () => {
  const tree = { version: 1, nodes: [], edges: [] };

  it('shows a Brivet its own tree, or the empty tree, when it names none', async () => {
    const { context } = brivetContext(ana.id, anaDm.id);
    expect(await run({ command: 'behavior.show' }, context)).toEqual({ brivetId: ana.id, workflow: tree });
    const withTree = snapshotFixture({
      brivets: snapshotFixture().brivets.map((b) => (b.id === ana.id ? { ...b, workflow: { ...tree, x: 1 } } : b)),
    });
    expect(await run({ command: 'behavior.show', brivet: 'self' }, context, fakeCli(withTree))).toEqual({
      brivetId: ana.id,
      workflow: { ...tree, x: 1 },
    });
  });

  it('saves a tree the owner asks for, as the owner', async () => {
    const cli = fakeCli();
    expect(await run({ command: 'behavior.set', brivet: '@ana', workflow: tree }, undefined, cli)).toEqual({
      saved: true,
      brivetId: ana.id,
      workflow: tree,
    });
    expect(cli.settingsSaves).toEqual([{ brivetId: ana.id, settings: { workflow: tree }, actorId: avery.id }]);
  });
});

describe('agent commands', () => {
  it('lays a creation over the creator defaults and the role’s description', async () => {
    const cli = fakeCli();
    const result = (await run(
      { command: 'agents.create', config: { name: 'Iris', handle: 'iris', roleId: 'influencer' }, requestId: 'r1' },
      undefined,
      cli,
    )) as Record<string, unknown>;
    const [save] = cli.saves;
    expect(save?.configuration).toMatchObject({
      brain: 'none',
      soul: chief.soul,
      autonomy: 'suggest',
      managerId: chief.id,
      contextMessages: 50,
      name: 'Iris',
      systemPrompt: expect.stringContaining('creator campaigns') as unknown,
    });
    expect(save?.options).toMatchObject({ requestId: 'r1', actorId: avery.id, prepareModels: true });
    expect(result.execution).toEqual({
      status: 'unverified',
      message: 'Configuration saved. No inference request was made.',
      brainSupported: true,
    });
  });

  it('gives the chief’s creation the owner message’s id, and a socket creation a new one', async () => {
    const { context, source } = brivetContext(chief.id, chiefDm.id);
    const cli = fakeCli();
    await run({ command: 'agents.create', config: { name: 'Iris' }, requestId: 'a' }, context, cli);
    await run({ command: 'agents.create', config: { name: 'Iris' } }, context, cli);
    await run({ command: 'agents.create', config: { name: 'Iris' } }, undefined, cli);
    expect(cli.saves.map(({ options }) => [options.requestId, options.actorId])).toEqual([
      [`${source.id}-a`, chief.id],
      [source.id, chief.id],
      ['generated-id', avery.id],
    ]);
  });

  it('updates only what the chief and the owner both manage, with the config as given', async () => {
    const { context } = brivetContext(chief.id, chiefDm.id);
    const cli = fakeCli();
    await run({ command: 'agents.update', brivet: '@ana', config: { title: 'Lead' } }, context, cli);
    expect(cli.saves[0]?.configuration).toEqual({ title: 'Lead' });
    expect(cli.saves[0]?.options).toMatchObject({ brivetId: ana.id, expected: ana });
    const jordanManagesAna = snapshotFixture({
      orgChart: snapshotFixture().orgChart.map((entry) =>
        entry.id === ana.id ? { ...entry, managerId: 'human-jordan' } : entry,
      ),
    });
    await expect(
      run({ command: 'agents.update', brivet: 'ana', config: {} }, context, fakeCli(jordanManagesAna)),
    ).rejects.toThrow('Choose an agent managed by this Chief of staff.');
  });

  it('refuses the chief acting on a message that is not the owner’s own top-level request', async () => {
    const cases = [
      ownerMessage({ conversationId: chiefDm.id, eventDepth: 1 }),
      ownerMessage({ conversationId: chiefDm.id, status: 'failed' }),
      ownerMessage({ conversationId: chiefDm.id, senderId: 'human-jordan' }),
      ownerMessage({ conversationId: anaDm.id }),
    ];
    for (const source of cases) {
      const { context } = brivetContext(chief.id, chiefDm.id, { history: [source], sourceMessageId: source.id });
      await expect(run({ command: 'agents.context' }, context)).rejects.toThrow('Agent management requires');
    }
  });

  it('gives the context of agents, searching the model choices only with a query', async () => {
    const cli = fakeCli();
    const result = (await run({ command: 'agents.context' }, undefined, cli)) as Record<string, any>;
    expect(cli.catalogRefreshes).toBe(0);
    expect(result.chiefOfStaffId).toBe(chief.id);
    expect(result.defaults.managerId).toBe(chief.id);
    expect(result.roles).toHaveLength(44);
    expect(result.models.souls.map((soul: { id: string }) => soul.id)).toEqual([
      'openai/gpt-5',
      'gpt-5',
      'cli:codex',
      'cli:claude',
      'anthropic/claude-sonnet',
    ]);
    // A later entry takes over the content but keeps the position.
    expect(result.models.souls[1]).toEqual({
      id: 'gpt-5',
      name: 'GPT-5',
      provider: 'OpenAI',
      configured: true,
      readiness: 'unverified',
      routeEnabled: false,
    });
    expect(result.models.totalSoulChoices).toBe(5);
    expect(result.projects).toEqual([{ id: 'project-1', name: 'Launch', brivetIds: [ana.id] }]);
    expect(result.channels).toEqual([]);
    expect(result.managers.map((manager: { id: string }) => manager.id)).toContain(avery.id);

    const searched = (await run({ command: 'agents.context', modelQuery: 'sonnet' }, undefined, cli)) as Record<
      string,
      any
    >;
    expect(cli.catalogRefreshes).toBe(1);
    expect(searched.models.souls.map((soul: { id: string }) => soul.id)).toEqual(['anthropic/claude-sonnet']);
  });
});

describe('concurrent requests', () => {
  it('runs a later request while an earlier one still waits', async () => {
    const cli = fakeCli();
    let release!: () => void;
    const blocked = new Promise<void>((resolve) => (release = resolve));
    const save = cli.services.saveAgentConfiguration;
    cli.services.saveAgentConfiguration = async (configuration, options) => {
      await blocked;
      return save(configuration, options);
    };
    const slow = run({ command: 'agents.create', config: { name: 'Iris' } }, undefined, cli);
    await expect(run({ command: 'agents.list' }, undefined, cli)).resolves.toHaveLength(5);
    release();
    await expect(slow).resolves.toMatchObject({ saved: true });
  });
});

describe('the Zeus policy', () => {
  const { workspace } = snapshotFixture();
  it.each([
    'workspace.show',
    'agents.list',
    'agents.context',
    'agents.create',
    'agents.update',
    'conversations.list',
    'messages.list',
    'behavior.show',
    'behavior.set',
    'messages.delete',
  ])('lets a Brivet without Zeus mode run %s', (command) => {
    expect(() => checkCliZeusPolicy(workspace, ana.id, command, 9)).not.toThrow();
  });

  it('refuses a command it has no rule for, whoever runs it', () => {
    for (const brivetId of [undefined, ana.id]) {
      expect(() => checkCliZeusPolicy(workspace, brivetId, 'agents.delete')).toThrow(
        'No Zeus policy for agents.delete.',
      );
    }
  });
});
