import { describe, expect, it } from 'vitest';
import type { LocalChatMessage } from '../../data/journal/records';
import type { BrivetConfiguration } from '../../data/workspace/types';
import type { OfferedActions } from './availability';
import { createConversationEvent } from '../../data/conversations/events';
import { CONVERSATION_TOO_LARGE, NOT_A_MEMBER, inferenceMessages, type InferenceMessage } from './inferenceMessages';
import { fillRuntimePrompt, usesDefaultRuntimePrompt, usesToolInstructions } from './runtimePrompt';
import { effectiveSystemPrompt, extroversionBucket } from '../workflow/systemPrompt';
import { buildTurnPrompt, type TurnPromptQuestion } from './turnPrompt';
import {
  an,
  ana,
  anaDm,
  at,
  avery,
  chief,
  context,
  general,
  jordan,
  message,
  scope,
  workspace,
} from '../../data/conversations/testing/fixtures';
import channelAddressed from './golden/channel-addressed.txt?raw';
import channelUnaddressed from './golden/channel-unaddressed.txt?raw';
import customTemplate from './golden/custom-template.txt?raw';
import directWoke from './golden/direct-woke.txt?raw';
import discussionDelivery from './golden/discussion-delivery.txt?raw';
import hereFollowUp from './golden/here-follow-up.txt?raw';

// Discussions are offered wherever the event allows one; every other action is added per case.
const DISCUSSIONS_ONLY: OfferedActions = {
  supervisorTools: false,
  projectTools: false,
  moderation: false,
  settings: false,
  zeusMode: false,
  cli: false,
  directMessages: false,
  discussions: true,
};

const anaWithSettings: BrivetConfiguration = {
  ...ana,
  extroversion: 20,
  contention: 10,
  contextMessages: 20,
  visionModel: 'vision-1',
  voice: { extension: 'openai', model: 'tts-1' },
  usagePolicy: { maxTokensPerHour: 50_000 },
};

/** A morning in #general: a chat between Jordan and An, Avery's question, and a later chain. */
function morning(question: string): { history: LocalChatMessage[]; asked: LocalChatMessage } {
  const greeting = message({ id: 'm-1', body: 'Morning all.', senderId: jordan.id, turnId: 't-1', createdAt: at(0) });
  const answer = message({
    id: 'm-2',
    body: 'Morning Jordan.',
    senderId: an.id,
    role: 'assistant',
    status: 'complete',
    contentFormat: 'final',
    turnId: 't-1',
    replyToMessageId: 'm-1',
    eventDepth: 1,
    createdAt: at(0, 20),
  });
  const own = message({
    id: 'm-3',
    body: 'I can help with planning.',
    senderId: ana.id,
    role: 'assistant',
    status: 'complete',
    contentFormat: 'final',
    turnId: 't-1',
    replyToMessageId: 'm-1',
    eventDepth: 1,
    createdAt: at(0, 30),
  });
  const asked = message({ id: 'm-4', body: question, turnId: 't-4', createdAt: at(10) });
  const later = message({ id: 'm-5', body: 'Also, lunch at noon?', turnId: 't-5', createdAt: at(11) });
  return { history: [greeting, answer, own, asked, later], asked };
}

function render(messages: InferenceMessage[]): string {
  return `${messages.map((entry) => `=== ${entry.role} ===\n${entry.content}`).join('\n\n')}\n`;
}

function prompt(question: Partial<TurnPromptQuestion> & Pick<TurnPromptQuestion, 'event' | 'visibleHistory'>) {
  return buildTurnPrompt({
    context: context(),
    brivet: anaWithSettings,
    receiptAddressed: false,
    offered: DISCUSSIONS_ONLY,
    discussionOpen: false,
    texts: {},
    ...question,
  });
}

describe('the prompts a Brivet receives', () => {
  it('in a channel where it is addressed', () => {
    const { history, asked } = morning('@ana can you summarize the launch plan?');
    const turn = prompt({
      event: createConversationEvent(scope, general, asked),
      visibleHistory: history,
      receiptAddressed: true,
      offered: { ...DISCUSSIONS_ONLY, directMessages: true },
    });
    expect(turn).toMatchObject({ directlyAddressed: true, effectiveExtroversion: 20 });
    expect(render(turn.messages)).toBe(channelAddressed);
  });

  it('in a channel where another Brivet is addressed', () => {
    const { history, asked } = morning('@an please check the numbers');
    const turn = prompt({
      brivet: { ...anaWithSettings, extroversion: 0 },
      event: createConversationEvent(scope, general, asked),
      visibleHistory: history,
    });
    expect(turn).toMatchObject({ addressed: false, continuation: 0, effectiveExtroversion: 0 });
    expect(render(turn.messages)).toBe(channelUnaddressed);
  });

  it('as the follow-up of a manager\'s "@here", with moderation and Zeus mode', () => {
    const broadcast = message({
      id: 'h-1',
      body: '@here who can own the release notes?',
      turnId: 'h-1',
      createdAt: at(0),
    });
    const followUp = message({ id: 'h-2', body: 'Draft them by Friday.', turnId: 'h-2', createdAt: at(1, 30) });
    const turn = prompt({
      context: context(general, { workspace: { ...workspace, zeusModeBrivetIds: [ana.id] } }),
      brivet: { ...anaWithSettings, extroversion: 0 },
      event: createConversationEvent(scope, general, followUp),
      visibleHistory: [broadcast, followUp],
      offered: { ...DISCUSSIONS_ONLY, moderation: true, zeusMode: true },
    });
    expect(turn).toMatchObject({ addressed: true, directlyAddressed: false, effectiveExtroversion: 70 });
    expect(turn.availability.moderation).toBe(true);
    expect(render(turn.messages)).toBe(hereFollowUp);
  });

  it('as a "woke" Brivet in its direct conversation, with the command language and direct messages', () => {
    const asked = message({
      id: 'd-1',
      conversationId: anaDm.id,
      body: 'Please list the agents.',
      turnId: 'd-1',
      createdAt: at(2),
    });
    const turn = prompt({
      context: context(anaDm),
      brivet: { ...anaWithSettings, woke: true },
      event: createConversationEvent(scope, anaDm, asked),
      visibleHistory: [asked],
      receiptAddressed: true,
      offered: { ...DISCUSSIONS_ONLY, cli: true, zeusMode: true, directMessages: true },
    });
    expect(turn.availability).toMatchObject({ cli: true, zeusRequest: true, directMessages: true, settings: false });
    expect(render(turn.messages)).toBe(directWoke);
  });

  it('with a custom runtime template, filling only the placeholders it knows', () => {
    const { history, asked } = morning('@ana can you summarize the launch plan?');
    const template =
      'Speak as {{displayName}} (@{{handle}}).\nEvent: {{event}}\nSender: {{sender}}\nMessage: {{message}}\nConfiguration: {{configuration}}\nKept as written: {{unknown}} {{ handle }} {{handle2}} {displayName}{{currentMessage}}';
    const turn = prompt({
      brivet: { ...anaWithSettings, runtimePrompt: template },
      event: createConversationEvent(scope, general, asked),
      visibleHistory: history,
      receiptAddressed: true,
    });
    expect(render(turn.messages)).toBe(customTemplate);
  });

  it("in a discussion among the channel's Brivets", () => {
    const { history, asked } = morning('We should ship on Friday.');
    const discussion = { id: 'disc-1', rootId: asked.id, severity: 6, flaggedBy: chief.id };
    const turn = prompt({
      brivet: { ...anaWithSettings, contention: 30 },
      event: createConversationEvent(scope, general, asked, discussion),
      visibleHistory: history,
      offered: { ...DISCUSSIONS_ONLY, cli: true, directMessages: true },
    });
    expect(Object.values(turn.availability).every((available) => available === false)).toBe(true);
    expect(render(turn.messages)).toBe(discussionDelivery);
  });
});

describe('prompt assembly', () => {
  const { history, asked } = morning('@ana status?');
  const event = createConversationEvent(scope, general, asked);
  const turnContext = context(general, { event });

  it('sends only the system prompt when runtime instructions are disabled or the template is empty', () => {
    for (const brivet of [
      { ...ana, runtimeInstructionsDisabled: true },
      { ...ana, runtimePrompt: '' },
    ]) {
      const [system] = inferenceMessages(turnContext, brivet, history);
      expect(system!.content).toBe(effectiveSystemPrompt(brivet));
      expect(system!.content.endsWith('\n')).toBe(false);
    }
    expect(usesDefaultRuntimePrompt({ ...ana, runtimePrompt: '' })).toBe(false);
    expect(usesToolInstructions({ ...ana, runtimePrompt: 'Tools: {{toolInstructions}}' })).toBe(true);
    expect(usesToolInstructions({ ...ana, runtimeInstructionsDisabled: true })).toBe(false);
  });

  it('keeps the event message alone with a context of one message, and labels other people by name', () => {
    expect(inferenceMessages(turnContext, { ...ana, contextMessages: 1 }, history).slice(1)).toEqual([
      { role: 'user', content: '@ana status?' },
    ]);
    const labelled = inferenceMessages(turnContext, ana, history).slice(1);
    expect(labelled.map((entry) => entry.content)).toEqual([
      '"Jordan Vale": Morning all.',
      '"An": Morning Jordan.',
      'I can help with planning.',
      '@ana status?',
    ]);
    expect(labelled.map((entry) => entry.role)).toEqual(['user', 'user', 'assistant', 'user']);
  });

  it('refuses a Brivet or sender outside the conversation, and a history too large to send', () => {
    expect(() =>
      inferenceMessages(context({ ...general, participantIds: [avery.id, an.id] }, { event }), ana, history),
    ).toThrow(NOT_A_MEMBER);
    const huge = Array.from({ length: 10 }, (_, index) =>
      message({ id: `big-${index}`, body: 'é'.repeat(50_000), turnId: 't-4' }),
    );
    expect(() => inferenceMessages(turnContext, ana, [...huge, asked])).toThrow(CONVERSATION_TOO_LARGE);
  });

  it('puts the behavior text between the instructions and the guidance, unless the Brivet is woke', () => {
    const prompt = effectiveSystemPrompt(
      { ...ana, systemPrompt: '  Be brief.  ' },
      85,
      'Scenario: a newcomer arrives.',
    );
    expect(
      prompt.startsWith('Be brief.\n\nScenario: a newcomer arrives.\n\nBrivet capabilities and conversation behavior:'),
    ).toBe(true);
    expect(prompt).toContain('Extroversion: 85/100. Bucket 5 (80–100):');
    expect(effectiveSystemPrompt({ ...ana, systemPrompt: ' Be brief. ', woke: true }, 85, 'Scenario')).toBe(
      'Be brief.',
    );
  });

  it.each([
    [0, 'Bucket 1'],
    [19, 'Bucket 1'],
    [20, 'Bucket 2'],
    [59, 'Bucket 3'],
    [60, 'Bucket 4'],
    [100, 'Bucket 5'],
  ])('places extroversion %i in %s', (extroversion, bucket) => {
    expect(extroversionBucket(extroversion).startsWith(bucket)).toBe(true);
  });

  it('lists the behavior nodes actions may name', () => {
    const turn = buildTurnPrompt({
      context: context(),
      brivet: ana,
      event,
      visibleHistory: history,
      receiptAddressed: true,
      offered: DISCUSSIONS_ONLY,
      discussionOpen: false,
      texts: {},
      behavior: { text: '', nodes: [{ id: 'n1', kind: 'response', text: 'Say hi', tool: undefined }] },
    });
    expect(turn.values.eventInstructions).toContain(
      'Behavior tree node IDs (data, including linked trees): [{"id":"n1","kind":"response","text":"Say hi"}]',
    );
  });

  it('replaces nothing but the known placeholders', () => {
    const brivet = { ...ana, runtimePrompt: '{{handle}} {{Handle}} {{handle}}{{x-y}} {{{handle}}}' };
    expect(fillRuntimePrompt(brivet, { handle: 'ana' })).toBe('ana {{Handle}} ana{{x-y}} {ana}');
  });
});
