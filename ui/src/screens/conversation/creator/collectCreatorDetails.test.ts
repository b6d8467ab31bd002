import { describe, expect, it } from 'vitest';
import { chiefDm, ownerMessage, snapshotFixture } from '../../../areas/behaviour/cli/testing/fakeCli';
import type { ModelStreamRequest } from '../../../areas/behaviour/engine/dependencies';
import { encodeSetupQuestion, type SetupQuestion } from '../../../areas/behaviour/engine/setupQuestion';
import { chief } from '../../../areas/data/conversations/testing/fixtures';
import type { LocalChatMessage } from '../../../areas/data/journal/records';
import { chatScope } from '../../../areas/data/workspace/scope';
import type { Conversation } from '../../../areas/data/workspace/types';
import { collectCreatorDetails, type CollectionPorts } from './collectCreatorDetails';
import { CREATOR_EXTRACTION_PROMPT } from '../../../areas/behaviour/brivet/creatorTexts';

const thread: Conversation = { ...chiefDm, id: 'thread-1', parentConversationId: chiefDm.id };
const snapshot = snapshotFixture({ conversations: [...snapshotFixture().conversations, thread] });
const scope = chatScope(snapshot);

function chiefMessage(id: string, body: string): LocalChatMessage {
  return {
    id,
    conversationId: thread.id,
    senderId: chief.id,
    role: 'assistant',
    status: 'complete',
    createdAt: '',
    body,
  };
}

function card(id: string, question: SetupQuestion) {
  return chiefMessage(id, encodeSetupQuestion(question));
}

function fakePorts(reply = '{}') {
  const requests: ModelStreamRequest[] = [];
  const ports: CollectionPorts = {
    snapshot: () => Promise.resolve(snapshot),
    journal: () => Promise.resolve([]),
    projects: () => Promise.resolve([{ id: 'project-1', name: 'Launch' }]),
    catalogModelIds: () => Promise.resolve(['openai/gpt-5']),
    route: (model) => Promise.resolve(`route:${model}`),
    stream: (request) => {
      requests.push(request);
      request.onText(reply);
      return Promise.resolve();
    },
    newId: () => 'uuid',
  };
  return { ports, requests };
}

function collect(messages: LocalChatMessage[], anchorMessageId: string, ports: CollectionPorts) {
  return collectCreatorDetails(ports, { scope, conversation: thread, snapshot, messages, anchorMessageId });
}

const answer = ownerMessage({ id: 'a1', conversationId: thread.id, body: 'Call her Iris, a researcher.' });
const question = chiefMessage('q1', 'What should the new brivet do?');
const followUp = chiefMessage('q2', 'Anything else before I carry this over?');
const interview = [question, answer, followUp];

describe('collecting creator details', () => {
  it('takes a draft card’s details over the defaults and the role’s description', async () => {
    const anchor = card('c1', {
      body: 'Confirm?',
      widget: { kind: 'question' },
      draft: { name: 'Iris', roleId: 'influencer' },
    });
    const { ports, requests } = fakePorts();
    const details = await collect([anchor], 'c1', ports);
    expect(details).toMatchObject({ name: 'Iris', roleId: 'influencer', brain: 'none', managerId: chief.id });
    expect(details.systemPrompt).toContain('creator campaigns');
    expect(requests).toEqual([]);
  });

  it('has the chief’s soul extract the interview, reading a fenced reply', async () => {
    const { ports, requests } = fakePorts('```json\n{"name":"Iris","soul":"openai/gpt-5"}\n```');
    const details = await collect(interview, 'q2', ports);
    expect(details).toMatchObject({ name: 'Iris', soul: 'openai/gpt-5' });
    const [request] = requests;
    expect(request?.model).toBe(chief.soul);
    expect(request?.route).toBe(`route:${chief.soul}`);
    expect(request?.requestId).toBe('agent-draft-uuid');
    expect(request?.usage?.trace?.stage).toBe('agent-creator-draft');
    expect(request?.messages[0]).toEqual({ role: 'system', content: CREATOR_EXTRACTION_PROMPT });
    const sent = JSON.parse(request?.messages[1]?.content as string) as {
      interview: unknown[];
      reference: { modelIds: string[] };
    };
    expect(sent.interview).toEqual([
      { id: 'q1', speaker: 'chief', text: 'What should the new brivet do?' },
      { id: 'a1', speaker: 'owner', text: 'Call her Iris, a researcher.' },
      { id: 'q2', speaker: 'chief', text: 'Anything else before I carry this over?' },
    ]);
    expect(sent.reference.modelIds.slice(0, 3)).toEqual(['cli:codex', 'cli:claude', chief.soul]);
  });

  const refusals: { name: string; messages: LocalChatMessage[]; anchor: string; reply?: string; sentence: string }[] = [
    {
      name: 'an avatar question',
      messages: [card('c1', { body: 'Avatar?', widget: { kind: 'avatar', brivetId: chief.id } })],
      anchor: 'c1',
      sentence: 'This agent has already been created. Open its profile to edit it.',
    },
    {
      name: 'an owner message as anchor',
      messages: [answer],
      anchor: 'a1',
      sentence: 'This setup question is no longer available. Open the creator from the latest question.',
    },
    {
      name: 'a manager the owner does not manage',
      messages: [
        card('c1', { body: 'Confirm?', widget: { kind: 'question' }, draft: { managerId: 'human-jordan-boss' } }),
      ],
      anchor: 'c1',
      sentence: 'The collected reporting manager is no longer available.',
    },
    {
      name: 'the Chief of Staff role',
      messages: [card('c1', { body: 'Confirm?', widget: { kind: 'question' }, draft: { title: 'Chief of Staff' } })],
      anchor: 'c1',
      sentence: 'Chief of Staff is an existing appointment. Choose another role.',
    },
    {
      name: 'a project that is gone',
      messages: [card('c1', { body: 'Confirm?', widget: { kind: 'question' }, draft: { projectIds: ['project-9'] } })],
      anchor: 'c1',
      sentence: 'A collected project is no longer available.',
    },
    {
      name: 'an extracted usage script',
      messages: interview,
      anchor: 'q2',
      reply: '{"usagePolicy":{"script":{"executable":"node","source":"1"}}}',
      sentence: 'Usage scripts can only be changed by the owner in the usage card.',
    },
    {
      name: 'an extracted model outside the choices',
      messages: interview,
      anchor: 'q2',
      reply: '{"soul":"made-up/model"}',
      sentence: 'A collected model is not in the current workspace choices. Select it in the creator instead.',
    },
    {
      name: 'an unreadable extraction',
      messages: interview,
      anchor: 'q2',
      reply: 'Sure! Here it is.',
      sentence: 'Could not read the collected agent details. Try again.',
    },
    {
      name: 'an extraction with a protected key',
      messages: interview,
      anchor: 'q2',
      reply: '{"id":"brivet-x"}',
      sentence: 'Could not read the collected agent details. Unknown or protected collected agent field.',
    },
    {
      name: 'a reply too large',
      messages: interview,
      anchor: 'q2',
      reply: `{"name":"${'x'.repeat(100_000)}"}`,
      sentence: 'The collected details response was too large.',
    },
  ];
  it.each(refusals)('refuses $name', async ({ messages, anchor, reply, sentence }) => {
    await expect(collect(messages, anchor, fakePorts(reply).ports)).rejects.toThrow(sentence);
  });

  it('refuses an interview of 201 turns before any model call', async () => {
    const turns = Array.from({ length: 200 }, (_, index) =>
      ownerMessage({ id: `t${index}`, conversationId: thread.id, body: `turn ${index}` }),
    );
    const { ports, requests } = fakePorts();
    await expect(collect([...turns, question], 'q1', ports)).rejects.toThrow(
      'This interview is too long to transfer safely. Ask the Chief to provide a collected-details card first.',
    );
    expect(requests).toEqual([]);
  });

  it('refuses a thread that already created its Brivet', async () => {
    const request = ownerMessage({ id: 'm1', conversationId: thread.id });
    const created = { ...chief, id: 'brivet-request-m1', handle: 'iris' };
    const { ports } = fakePorts();
    ports.snapshot = () => Promise.resolve({ ...snapshot, brivets: [...snapshot.brivets, created] });
    await expect(collect([request, question], 'q1', ports)).rejects.toThrow(
      'This setup already created @iris (brivet-request-m1). Open its Brivet detail page to make changes.',
    );
  });

  it('refuses when the Chief of Staff changed meanwhile', async () => {
    const { ports } = fakePorts();
    ports.snapshot = () =>
      Promise.resolve({ ...snapshot, workspace: { ...snapshot.workspace, chiefOfStaffId: 'brivet-ana' } });
    await expect(collect([question], 'q1', ports)).rejects.toThrow(
      'The workspace or Chief of Staff changed. Open the creator again.',
    );
  });
});
