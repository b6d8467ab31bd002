import { describe, expect, it, vi } from 'vitest';
import type { CliOutcome } from '../cli/executeBrivetCli';
import { extractActionJson, normalizeModelReply } from '../../data/conversations/actionJson';
import { NOTHING_AVAILABLE, type TurnAvailability } from './availability';
import { createConversationEvent } from '../../data/conversations/events';
import { decideFinalReply, type DecisionEffects, type DeletionOutcome, type FinalDecisionInput } from './finalDecision';
import type { SettingsSupport } from '../brivet/settingsSupport';
import { encodeSetupQuestion } from './setupQuestion';
import { an, ana, context, general, message, scope } from '../../data/conversations/testing/fixtures';
import { endWithoutPublicReply, postingPlan } from './turnOutcome';
import { newTurnActionState } from './turnActionState';

const event = createConversationEvent(scope, general, message({ id: 'm1', body: '@ana please help' }));
const everything: TurnAvailability = {
  supervisorTools: false,
  projectTools: false,
  moderation: true,
  settings: true,
  zeusRequest: true,
  cli: true,
  agentSetup: true,
  directMessages: true,
  discussionStart: false,
};

function input(reply: string, overrides: Partial<FinalDecisionInput> = {}): FinalDecisionInput {
  const normalized = normalizeModelReply(reply);
  const document = normalized === '<brivet-silent>' ? undefined : extractActionJson(normalized);
  return {
    context: context(general, { event }),
    brivet: ana,
    event,
    finalText: document ? JSON.stringify(document) : normalized.trim(),
    availability: everything,
    directlyAddressed: true,
    addressed: true,
    effectiveExtroversion: 0,
    behaviorNodes: [
      { id: 'n-say', kind: 'response', text: 'Greet newcomers' },
      { id: 'n-dm', kind: 'tool', text: 'Hand off', tool: 'send_dm' },
    ],
    messages: [
      { role: 'system', content: 'SYSTEM' },
      { role: 'user', content: '@ana please help' },
    ],
    usesDefaultTemplate: true,
    historyUpToEvent: [event.message],
    signal: new AbortController().signal,
    ...overrides,
  };
}

function settingsSupport(save = vi.fn(async () => {})): SettingsSupport {
  return {
    parse: (text) => {
      const document = extractActionJson(text, ['settings']);
      if (!document) return undefined;
      if (typeof document.message !== 'string' || document.message.trim() === '')
        throw new Error('Invalid settings action.');
      return { message: document.message, settings: document.settings as Record<string, unknown> };
    },
    claimsExtroversionChange: (text) => /extroversion/i.test(text),
    save,
  };
}

const noEffects: DecisionEffects = { modelStep: async () => '<brivet-silent>' };
const decide = (reply: string, overrides: Partial<FinalDecisionInput> = {}, effects: Partial<DecisionEffects> = {}) =>
  decideFinalReply(input(reply, overrides), { ...noEffects, ...effects });

describe('the final decision', () => {
  it('stays silent when the Brivet chose silence', async () => {
    expect(await decide('<brivet-silent>')).toEqual({ kind: 'silent', reason: 'Behavior chose silence.' });
    expect(await decide('{"action":"silent"}')).toEqual({ kind: 'silent', reason: 'Behavior chose silence.' });
  });

  it('posts a reply, and refuses one naming an unknown behavior node', async () => {
    expect(await decide('Happy to help.')).toEqual({ kind: 'post', posted: 'reply', text: 'Happy to help.' });
    await expect(decide('{"action":"respond","body":"hi","matchedNodeIds":["n-x"]}')).rejects.toThrow(
      'The event response referenced an unknown behavior-tree node.',
    );
  });

  it('posts a setup question only where agent setup is offered, and an avatar only for an existing Brivet', async () => {
    const question = { body: 'Which role?', widget: { kind: 'roles' } };
    expect(await decide(JSON.stringify({ action: 'agent_setup', ...question }))).toEqual({
      kind: 'post',
      posted: 'setup',
      text: encodeSetupQuestion(question as never),
    });
    await expect(
      decide(JSON.stringify({ action: 'agent_setup', ...question }), {
        availability: { ...everything, agentSetup: false },
      }),
    ).rejects.toThrow('Only the appointed Chief of Staff can guide agent setup for the owner.');
    await expect(
      decide(
        JSON.stringify({ action: 'agent_setup', body: 'Avatar?', widget: { kind: 'avatar', brivetId: 'brivet-new' } }),
      ),
    ).rejects.toThrow('Create the agent before offering its avatar generator.');
  });

  describe('command-language actions', () => {
    const cli = '{"action":"brivet_cli","request":{"command":"agents.list"}}';
    const SENT: CliOutcome = { command: 'messages.send', result: { conversationId: general.id } };
    const DELETED: CliOutcome = {
      command: 'messages.delete',
      result: { conversationId: general.id, deletedIds: ['m0'], requestId: 'm1' },
    };

    it('post the result as fenced JSON, with backticks escaped', async () => {
      const listed = [{ id: general.id, kind: 'channel' as const, name: '`general`' }];
      const executeCli = vi.fn(async (): Promise<CliOutcome> => ({ command: 'conversations.list', result: listed }));
      const decision = await decide(cli, {}, { executeCli });
      expect(decision).toEqual({
        kind: 'post',
        posted: 'cli',
        text: `\`\`\`json\n[\n  {\n    "id": "${general.id}",\n    "kind": "channel",\n    "name": "\\u0060general\\u0060"\n  }\n]\n\`\`\``,
      });
      expect(executeCli).toHaveBeenCalledWith(
        { command: 'agents.list' },
        expect.objectContaining({
          brivetId: ana.id,
          requestActorId: event.message.senderId,
          sourceMessageId: 'm1',
          conversationId: general.id,
        }),
      );
    });

    it('name the sender as requester only over a Brivet the sender manages, with or without settings', async () => {
      const requester = async (overrides: Partial<FinalDecisionInput>) => {
        const executeCli = vi.fn(async (): Promise<CliOutcome> => SENT);
        await decide(cli, overrides, { executeCli });
        return (executeCli.mock.calls[0] as unknown as [unknown, Record<string, unknown>])[1].requestActorId;
      };
      const withoutSettings = { availability: { ...everything, settings: false } };
      expect(await requester(withoutSettings)).toBe(event.message.senderId);
      const unmanaged = context(general, { orgChart: context().orgChart.filter((entry) => entry.id !== ana.id) });
      expect(await requester({ ...withoutSettings, context: unmanaged })).toBeUndefined();
    });

    it('post what was sent, or how many messages were deleted', async () => {
      const sent = await decide(cli, {}, { executeCli: async (_, options) => (await options.send('Posted.'), SENT) });
      expect(sent).toMatchObject({ text: 'Posted.' });
      const deleteMessages = vi.fn(async (): Promise<DeletionOutcome> => ({ kind: 'deleted', count: 1 }));
      const deleted = await decide(
        cli,
        {},
        {
          deleteMessages,
          executeCli: async (_, options) => (await options.delete(['m0']), DELETED),
        },
      );
      expect(deleted).toMatchObject({ text: 'Deleted 1 message before your request.' });
      expect(deleteMessages).toHaveBeenCalledWith({
        selection: { messageIds: ['m0'] },
        confirm: false,
        requestId: 'm1',
        origin: 'cli',
      });
    });

    it('refuse a deletion that needs approval, an empty post, and a conversation without the language', async () => {
      const approval = async (): Promise<DeletionOutcome> => ({ kind: 'approval', decision: new Promise(() => {}) });
      await expect(
        decide(
          cli,
          {},
          {
            deleteMessages: approval,
            executeCli: async (_, options) => (await options.delete(['m0']), DELETED),
          },
        ),
      ).rejects.toThrow('A deletion is already awaiting confirmation.');
      expect(await decide(cli, {}, { executeCli: async (_, options) => (await options.send(' '), SENT) })).toEqual({
        kind: 'silent',
        reason: 'No response or action.',
      });
      await expect(
        decide(cli, { availability: { ...everything, cli: false } }, { executeCli: async () => SENT }),
      ).rejects.toThrow('Brivet CLI actions are unavailable in this conversation.');
    });
  });

  it('asks for Zeus mode only where it may be requested', async () => {
    const request = '{"action":"request_zeus_mode","reason":"Bulk cleanup was requested."}';
    expect(await decide(request)).toEqual({
      kind: 'post',
      posted: 'zeus',
      text: 'I’m requesting Zeus mode. Bulk cleanup was requested.',
    });
    await expect(decide(request, { availability: { ...everything, zeusRequest: false } })).rejects.toThrow(
      'Zeus mode requests are unavailable in this conversation.',
    );
  });

  describe('deletions', () => {
    const deletion = '{"action":"delete_messages","selection":{"count":3},"confirm":true}';

    it.each([
      [{ kind: 'deleted', count: 3 }, 'Deleted 3 messages before your request.'],
      [{ kind: 'deleted', count: 0 }, 'There are no earlier messages to delete.'],
    ] as const)('report %j', async (outcome, text) => {
      expect(await decide(deletion, {}, { deleteMessages: async () => outcome })).toMatchObject({
        posted: 'deletion',
        text,
      });
    });

    it('wait for approval, then delete the approved messages or report the cancellation', async () => {
      const calls: unknown[] = [];
      const approved = async (request: unknown): Promise<DeletionOutcome> => {
        calls.push(request);
        return calls.length === 1
          ? { kind: 'approval', decision: Promise.resolve({ approved: true, ids: ['a', 'b'] }) }
          : { kind: 'deleted', count: 2 };
      };
      expect(await decide(deletion, {}, { deleteMessages: approved })).toMatchObject({
        text: 'Deleted 2 messages before your request.',
      });
      expect(calls[1]).toMatchObject({
        selection: { count: 3 },
        confirm: true,
        requestId: 'm1',
        approvedIds: ['a', 'b'],
      });
      const refused = async (): Promise<DeletionOutcome> => ({
        kind: 'approval',
        decision: Promise.resolve({ approved: false }),
      });
      expect(await decide(deletion, {}, { deleteMessages: refused })).toMatchObject({
        text: 'Deletion canceled. No messages were deleted.',
      });
      await expect(decide(deletion, { availability: { ...everything, moderation: false } })).rejects.toThrow(
        'Message moderation is unavailable for this Brivet in this conversation.',
      );
    });
  });

  describe('settings', () => {
    it('save a settings document and post its message', async () => {
      const save = vi.fn(async () => {});
      const decision = await decide(
        '{"message":"I will speak up more.","settings":{"extroversion":40}}',
        {},
        { settings: settingsSupport(save) },
      );
      expect(decision).toEqual({ kind: 'post', posted: 'settings', text: 'I will speak up more.\n\nSettings saved.' });
      expect(save).toHaveBeenCalledWith({ message: 'I will speak up more.', settings: { extroversion: 40 } });
    });

    it('refuse a settings document where settings are not offered', async () => {
      await expect(
        decide('{"message":"x","settings":{"extroversion":40}}', { availability: { ...everything, settings: false } }),
      ).rejects.toThrow('Only a request addressed to this Brivet by a hierarchical manager can change settings.');
    });

    it('withhold a prose claim of an extroversion change and ask again, in the form of the template', async () => {
      const steps: { label: string; messages: unknown[] }[] = [];
      const modelStep = async (label: string, messages: unknown[]) => {
        steps.push({ label, messages });
        return '{"message":"Quieter now.","settings":{"extroversion":10}}';
      };
      const save = vi.fn(async () => {});
      const decision = await decide('I lowered my extroversion.', {}, { modelStep, settings: settingsSupport(save) });
      expect(decision).toMatchObject({ posted: 'settings', text: 'Quieter now.\n\nSettings saved.' });
      expect(steps[0]?.label).toBe('settings-retry');
      expect((steps[0]?.messages[0] as { content: string }).content).toBe(
        'SYSTEM\nYour previous reply proposed an Extroversion change in prose, so it was withheld. Re-evaluate the current manager message. If it requests that change, return only the settings JSON document with the new extroversion value. Otherwise return exactly <brivet-silent>.',
      );

      await decide(
        'I lowered my extroversion.',
        { usesDefaultTemplate: false },
        { modelStep, settings: settingsSupport() },
      );
      expect(steps[1]?.messages.at(-1)).toEqual({
        role: 'user',
        content: JSON.stringify({
          eventId: event.id,
          error:
            'No settings change was saved. The previous reply proposed an Extroversion change without a settings action.',
          previousReply: 'I lowered my extroversion.',
        }),
      });
    });

    it.each(['Sure, done.', '<brivet-silent>', '{"message":"ok","settings":{"contention":5}}'])(
      'fail when the second answer is %j',
      async (second) => {
        await expect(
          decide('I lowered my extroversion.', {}, { modelStep: async () => second, settings: settingsSupport() }),
        ).rejects.toThrow('No settings change was saved. The Brivet did not return an Extroversion update.');
      },
    );
  });

  describe('direct messages', () => {
    const dm = (fields: object) =>
      JSON.stringify({
        message: 'Handing this to An.',
        directMessages: [{ recipientId: an.id, body: 'Can you take it?' }],
        ...fields,
      });

    it('queue one message and post the acknowledgement when addressed', async () => {
      expect(await decide(dm({}))).toEqual({
        kind: 'post',
        posted: 'dm',
        text: 'Handing this to An.\n\nDM queued.',
        directMessage: { recipientId: an.id, body: 'Can you take it?' },
      });
      expect(await decide(dm({ message: '' }))).toMatchObject({ posted: 'dm', text: '' });
    });

    it.each([
      [{ directMessages: [] }, 'The agent returned an invalid DM action.'],
      [
        {
          directMessages: [
            { recipientId: an.id, body: 'a' },
            { recipientId: an.id, body: 'b' },
          ],
        },
        'The agent returned an invalid DM action.',
      ],
      [{ message: 5 }, 'The agent returned an invalid DM action.'],
      [{ cc: [] }, 'The agent returned an invalid DM action.'],
      [
        { directMessages: [{ recipientId: ana.id, body: 'note to self' }] },
        'The agent returned an invalid DM recipient or body.',
      ],
      [{ directMessages: [{ recipientId: an.id, body: ' ' }] }, 'The agent returned an invalid DM recipient or body.'],
      [
        { directMessages: [{ recipientId: an.id, body: 'x'.repeat(10_001) }] },
        'The agent returned an invalid DM recipient or body.',
      ],
    ])('refuse %j', async (fields, sentence) => {
      await expect(decide(dm(fields))).rejects.toThrow(sentence);
    });

    it('need a matching send_dm node when the Brivet was not addressed, and DM delivery on offer', async () => {
      const unaddressed = { directlyAddressed: false, addressed: false };
      expect(await decide(dm({}), unaddressed)).toEqual({
        kind: 'silent',
        reason: 'No matching behavior authorized an unsolicited DM.',
      });
      expect(await decide(dm({ matchedNodeIds: ['n-dm'] }), unaddressed)).toMatchObject({ posted: 'dm', text: '' });
      await expect(decide(dm({}), { availability: { ...everything, directMessages: false } })).rejects.toThrow(
        'DM delivery is unavailable for this event.',
      );
    });
  });

  it('finds no decision in an action that belongs to the tool loops', async () => {
    await expect(decide('{"action":"chief_tool","request":{}}')).rejects.toThrow(
      'The Brivet returned no valid event decision.',
    );
  });

  it.each([
    [
      'an unaddressed reply at extroversion 0',
      'Hi all!',
      0,
      { kind: 'silent', reason: 'No public response requested by this event or matching behavior.' },
    ],
    ['the same reply at extroversion 1', 'Hi all!', 1, { kind: 'post', posted: 'reply', text: 'Hi all!' }],
    [
      'a reply naming a matched response node',
      '{"action":"respond","body":"Welcome!","matchedNodeIds":["n-say"]}',
      0,
      { kind: 'post', posted: 'reply', text: 'Welcome!' },
    ],
    [
      'a reply naming a tool node',
      '{"action":"respond","body":"Welcome!","matchedNodeIds":["n-dm"]}',
      0,
      { kind: 'silent', reason: 'No public response requested by this event or matching behavior.' },
    ],
  ])('decides on %s', async (_, reply, extroversion, expected) => {
    const unaddressed = {
      directlyAddressed: false,
      addressed: false,
      availability: NOTHING_AVAILABLE,
      effectiveExtroversion: extroversion,
    };
    expect(await decide(reply, unaddressed)).toEqual(expected);
  });

  it('stops when the turn was stopped, and respects a discussion reply limit', async () => {
    const stop = new AbortController();
    stop.abort();
    await expect(decide('Hi', { signal: stop.signal })).rejects.toMatchObject({
      name: 'AbortError',
      message: 'Reply stopped.',
    });
    expect(await decide('Hi', { discussion: { repliesLeft: 0 } })).toEqual({
      kind: 'silent',
      reason: 'Discussion reply limit reached.',
    });
  });
});

describe('ending a turn', () => {
  const exchange = '**Ana → @codex [default]**\n\n> x\n\n**@codex [default] · Complete**\n\n> y';

  it('posts a reply as the next event only when nothing else happened in the turn', () => {
    const quiet = newTurnActionState();
    expect(postingPlan({ kind: 'post', posted: 'reply', text: 'Hello' }, quiet, 0)).toEqual({
      body: 'Hello',
      deleted: false,
      publish: true,
      receipt: { status: 'responded' },
      directMessageRemaining: 3,
    });
    const withTool = { ...newTurnActionState(), exchanges: [exchange], label: '@codex [default]', toolRan: true };
    expect(postingPlan({ kind: 'post', posted: 'reply', text: 'Fixed.' }, withTool, 1)).toEqual({
      body: `${exchange}\n\nFixed.`,
      deleted: false,
      publish: false,
      receipt: { status: 'acted', reason: '@codex [default] completed.' },
      directMessageRemaining: 2,
    });
    expect(postingPlan({ kind: 'post', posted: 'settings', text: 'ok' }, quiet, 0)).toMatchObject({
      publish: false,
      receipt: { status: 'responded' },
    });
    expect(postingPlan({ kind: 'post', posted: 'dm', text: '' }, quiet, 0)).toMatchObject({
      deleted: true,
      publish: false,
      receipt: { status: 'acted' },
    });
  });

  it.each([
    [
      'with tool transcripts',
      { exchanges: [exchange], toolRan: true },
      false,
      { body: exchange, error: 'Ana did not add a follow-up response. The tool results are saved.' },
      'acted',
      'Chose silence.',
    ],
    [
      'with receipts only',
      { receipts: new Map([['org', 'Chart updated.']]), toolRan: true },
      true,
      { body: 'Chart updated.' },
      'acted',
      'Chose silence.',
    ],
    [
      'after a context tool left nothing to show',
      { toolRan: true },
      true,
      { body: '', deleted: true },
      'acted',
      'Project/supervisor tools completed. Chose silence.',
    ],
    [
      'after a capability',
      { label: 'vision (m1)' },
      false,
      { body: '', deleted: true },
      'acted',
      'vision (m1) completed. Chose silence.',
    ],
    ['with a shown working reply', {}, true, { body: '', deleted: true }, 'silent', 'Chose silence.'],
    ['with nothing shown', {}, false, undefined, 'silent', 'Chose silence.'],
  ])('without a public reply, %s', (_, state, shown, saved, status, reason) => {
    const ending = endWithoutPublicReply({ ...newTurnActionState(), ...state }, 'Chose silence.', 'Ana', shown);
    expect(ending.message).toEqual(saved);
    expect(ending.receipt).toEqual({ status, reason });
  });
});
