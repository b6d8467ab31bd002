import { describe, expect, it } from 'vitest';
import { extractActionJson, normalizeModelReply } from '../../data/conversations/actionJson';
import { validateMessageSelection } from '../../data/conversations/messageSelection';
import { parseDiscussionFlag, parseReplyAction } from './actions';
import { parseCodingToolMessage } from '../coding/codingToolRequests';
import { displayMessageBody } from './displayBody';
import { encodeSetupQuestion, parseSetupQuestion, validateSetupQuestion } from './setupQuestion';
import { ana } from '../../data/conversations/testing/fixtures';

const MULTIPLE = 'The Brivet returned multiple action objects. No action was applied; retry for one final reply.';

describe('finding the control document', () => {
  it.each([
    ['the whole reply', '{"action":"silent"}', { action: 'silent' }],
    ['a fenced reply', '```json\n{"action":"silent"}\n```', { action: 'silent' }],
    [
      'a bare fence',
      '```\n{"settings":{"extroversion":5},"message":"ok"}```',
      { settings: { extroversion: 5 }, message: 'ok' },
    ],
    ['one document in prose', 'Sure: {"action":"respond","body":"hi"} done', { action: 'respond', body: 'hi' }],
    ['braces inside strings', 'x {"action":"respond","body":"a } { b"} y', { action: 'respond', body: 'a } { b' }],
    ['a document without a known key', 'see {"note":1}', undefined],
    ['an array', '[{"action":"silent"}]', undefined],
    ['plain prose', 'nothing here', undefined],
  ])('in %s', (_, text, expected) => {
    expect(extractActionJson(text)).toEqual(expected);
  });

  it('refuses two separate action documents, but not one nested in another', () => {
    expect(() => extractActionJson('{"action":"silent"} and {"action":"silent"}')).toThrow(MULTIPLE);
    expect(extractActionJson('x {"a":{"action":"silent"},"action":"respond","body":"b"}')).toMatchObject({ body: 'b' });
  });
});

describe('normalising a model reply', () => {
  it.each([
    ['prose, untrimmed', ' Hello there ', '{"action":"respond","body":" Hello there ","matchedNodeIds":[]}'],
    [
      'prose with JSON inside',
      'Run {"action":"silent"} now',
      '{"action":"respond","body":"Run {\\"action\\":\\"silent\\"} now","matchedNodeIds":[]}',
    ],
    ['a whole document', '```json\n{ "action": "silent" }\n```', '{"action":"silent"}'],
    ['the silent marker', '  <brivet-silent> ', '<brivet-silent>'],
  ])('keeps %s', (_, text, expected) => {
    expect(normalizeModelReply(text)).toBe(expected);
  });

  it('refuses an empty or oversized reply', () => {
    expect(() => normalizeModelReply(' \n ')).toThrow('The Brivet returned an empty reply. Retry the reply.');
    expect(() => normalizeModelReply(`ok${' '.repeat(99_999)}`)).toThrow('The Brivet returned an oversized reply.');
    expect(() => normalizeModelReply('y'.repeat(100_000))).not.toThrow();
  });
});

describe('reading an action', () => {
  const action = (document: object) => parseReplyAction(JSON.stringify(document));

  it.each([
    [{ action: 'silent' }, { action: 'silent' }],
    [
      { action: 'respond', body: ' hi ' },
      { action: 'respond', body: ' hi ', matchedNodeIds: [] },
    ],
    [
      { action: 'respond', body: 'hi', matchedNodeIds: ['n1'] },
      { action: 'respond', body: 'hi', matchedNodeIds: ['n1'] },
    ],
    [
      { action: 'brivet_cli', request: { command: 'workspace.show' } },
      { action: 'brivet_cli', request: { command: 'workspace.show' } },
    ],
    [
      { action: 'chief_tool', request: {} },
      { action: 'chief_tool', request: {} },
    ],
    [
      { action: 'project_tool', request: null },
      { action: 'project_tool', request: null },
    ],
    [
      { action: 'request_zeus_mode', reason: '  bulk cleanup ' },
      { action: 'request_zeus_mode', reason: 'bulk cleanup' },
    ],
    [
      { action: 'delete_messages', selection: { count: 3 } },
      { action: 'delete_messages', selection: { count: 3 }, confirm: false },
    ],
    [
      { action: 'delete_messages', selection: { all: true }, confirm: true },
      { action: 'delete_messages', selection: { all: true }, confirm: true },
    ],
    [
      { action: 'message_tool', tool: 'codex', prompt: 'fix it', model: 'gpt-5.1-codex' },
      { action: 'message_tool', tool: 'codex', prompt: 'fix it', model: 'gpt-5.1-codex', matchedNodeIds: [] },
    ],
    [
      { action: 'use_capability', capability: 'vision', prompt: 'describe', matchedNodeIds: ['n2'] },
      { action: 'use_capability', capability: 'vision', prompt: 'describe', matchedNodeIds: ['n2'] },
    ],
    [
      { action: 'ask_brain', prompt: 'think' },
      { action: 'ask_brain', prompt: 'think', matchedNodeIds: [] },
    ],
    [
      { action: 'agent_setup', body: 'Which role?', widget: { kind: 'roles' } },
      { action: 'agent_setup', question: { body: 'Which role?', widget: { kind: 'roles' } } },
    ],
  ])('accepts %j', (document, expected) => {
    expect(action(document)).toEqual(expected);
  });

  it.each([
    [{ action: 'silent', note: 'x' }, 'The Brivet returned an invalid event action.'],
    [{ action: 'reply', body: 'hi' }, 'The Brivet returned an invalid event action.'],
    [{ action: 'respond', body: '  ' }, 'The Brivet returned an invalid event action.'],
    [{ action: 'respond', body: 'hi', extra: 1 }, 'The Brivet returned an invalid event action.'],
    [{ action: 'respond', body: 'hi', matchedNodeIds: [1] }, 'The Brivet returned an invalid event action.'],
    [{ action: 'respond', body: 'x'.repeat(100_001) }, 'The Brivet returned an invalid event action.'],
    [{ action: 'brivet_cli', request: {}, why: 'x' }, 'Invalid Brivet tool action.'],
    [{ action: 'chief_tool' }, 'Invalid Brivet tool action.'],
    [{ action: 'request_zeus_mode', reason: ' ' }, 'Invalid Zeus mode request.'],
    [{ action: 'request_zeus_mode', reason: 'x'.repeat(501) }, 'Invalid Zeus mode request.'],
    [{ action: 'delete_messages', selection: { count: 3 }, confirm: 'yes' }, 'Invalid delete action.'],
    [{ action: 'delete_messages', selection: { count: 3 }, reason: 'x' }, 'Invalid delete action.'],
    [{ action: 'delete_messages', selection: 'all' }, 'Invalid message selection.'],
    [{ action: 'message_tool', tool: 'gemini', prompt: 'x' }, 'Invalid coding tool request.'],
    [{ action: 'message_tool', tool: 'codex', prompt: 'x', model: '-bad' }, 'Invalid coding tool request.'],
    [{ action: 'message_tool', tool: 'codex', prompt: 'x', access: 'full-access' }, 'Invalid coding tool request.'],
    [{ action: 'use_capability', capability: 'smell', prompt: 'x' }, 'Invalid capability request.'],
    [
      { action: 'use_capability', capability: 'image', prompt: 'x', matchedNodeIds: Array(151).fill('n') },
      'Invalid capability request.',
    ],
    [{ action: 'ask_brain', prompt: '' }, 'Invalid brain action.'],
    [{ action: 'agent_setup', body: 'x', widget: { kind: 'choices', options: [] } }, 'Invalid agent setup widget.'],
    [{ action: 'agent_setup', body: '', widget: { kind: 'question' } }, 'Invalid agent setup question.'],
  ])('refuses %j', (document, sentence) => {
    expect(() => action(document)).toThrow(sentence);
  });

  it('reads prose, settings and direct-message documents as no action', () => {
    // Prose that contains an action is a reply: the whole-reply rule applies before reading.
    expect(parseReplyAction(normalizeModelReply('Run {"action":"silent"} now'))).toEqual({
      action: 'respond',
      body: 'Run {"action":"silent"} now',
      matchedNodeIds: [],
    });
    expect(parseReplyAction(normalizeModelReply('```json\n{"action":"silent"}\n```'))).toEqual({ action: 'silent' });
    expect(parseReplyAction('Plain text')).toBeUndefined();
    expect(parseReplyAction('{"message":"ok","settings":{"extroversion":5}}')).toBeUndefined();
    expect(parseReplyAction(' <brivet-silent>\n')).toEqual({ action: 'silent' });
  });
});

describe('message selections', () => {
  const SHAPES = 'Choose all earlier messages, 1–100 recent messages, or 1–100 distinct message IDs.';
  it.each([
    [{ all: false }],
    [{ count: 0 }],
    [{ count: 101 }],
    [{ count: 2.5 }],
    [{ messageIds: [] }],
    [{ messageIds: ['a', 'a'] }],
    [{ messageIds: [' a'] }],
    [{ messageIds: ['x'.repeat(257)] }],
    [{ count: 1, all: true }],
  ])('refuses %j', (selection) => {
    expect(() => validateMessageSelection(selection)).toThrow(SHAPES);
  });

  it('accepts the three shapes', () => {
    expect(validateMessageSelection({ count: 100 })).toEqual({ count: 100 });
    expect(validateMessageSelection({ messageIds: ['a', 'b'] })).toEqual({ messageIds: ['a', 'b'] });
    expect(() => validateMessageSelection(null)).toThrow('Invalid message selection.');
  });
});

describe('discussion flags', () => {
  const current = { id: 'message-1' };
  const INVALID = 'A discussion flag must identify the current message and have a severity from 1 to 10.';

  it.each([
    ['{"message":"message-1","flags":{"discuss":5}}', 5],
    ['```json\n{"message":"message-1","flags":{"discuss":10},"brivet":"ana"}\n```', 10],
    ['{"message":"message-1","flags":{"discuss":1},"brivet":"Ana"}', 1],
    ['not json', undefined],
    ['{"action":"silent"}', undefined],
    ['{"message":"message-1","flags":{}}', undefined],
  ])('reads %s', (text, severity) => {
    expect(parseDiscussionFlag(text, current, ana)).toBe(severity);
  });

  it.each([
    '{"message":"message-2","flags":{"discuss":5}}',
    '{"message":"message-1","flags":{"discuss":11}}',
    '{"message":"message-1","flags":{"discuss":5,"loud":true}}',
    '{"message":"message-1","flags":{"discuss":5},"brivet":"an"}',
    '{"message":"message-1","flags":{"discuss":5},"extra":1}',
  ])('refuses %s', (text) => {
    expect(() => parseDiscussionFlag(text, current, ana)).toThrow(INVALID);
  });
});

describe('the coding-tool shorthand', () => {
  it.each([
    ['@codex fix the build', { tool: 'codex', prompt: 'fix the build', matchedNodeIds: [] }],
    [
      '@claude [opus-4] review\nthe diff',
      { tool: 'claude', model: 'opus-4', prompt: 'review\nthe diff', matchedNodeIds: [] },
    ],
    ['@codex [default] tidy up', { tool: 'codex', prompt: 'tidy up', matchedNodeIds: [] }],
    ['@codex\t[m1]\tgo', { tool: 'codex', model: 'm1', prompt: 'go', matchedNodeIds: [] }],
  ])('reads %j', (text, request) => {
    expect(parseCodingToolMessage(text)).toEqual(request);
  });

  it.each(['@codex', '@codex [gpt-5 fix it', '@claude [opus]'])('refuses %j with the usage sentence', (text) => {
    expect(() => parseCodingToolMessage(text)).toThrow('Use @codex [model-id] task or @claude [model-id] task.');
  });
});

describe('setup questions', () => {
  it.each([
    [{ kind: 'choices', options: Array.from({ length: 9 }, (_, i) => ({ label: `l${i}`, value: `v${i}` })) }],
    [
      {
        kind: 'choices',
        options: [
          { label: 'a', value: 'same' },
          { label: 'b', value: 'same' },
        ],
      },
    ],
    [
      {
        kind: 'choices',
        options: [
          { label: 'x'.repeat(101), value: 'a' },
          { label: 'b', value: 'b' },
        ],
      },
    ],
    [{ kind: 'avatar', brivetId: ' ' }],
    [{ kind: 'roles', extra: true }],
    [{ kind: 'unknown' }],
  ])('refuses the widget %j', (widget) => {
    expect(() => validateSetupQuestion({ body: 'Pick', widget })).toThrow('Invalid agent setup widget.');
  });

  it('refuses a draft holding a prototype key, and reads a stored question back', () => {
    const poisoned = JSON.parse('{"body":"x","widget":{"kind":"question"},"draft":{"a":{"__proto__":{"admin":true}}}}');
    expect(() => validateSetupQuestion(poisoned)).toThrow('Invalid brivet setup draft.');
    const question = {
      body: 'Pick one',
      widget: { kind: 'avatar' as const, brivetId: 'b1', prompt: 'A fox' },
      draft: { name: 'N' },
    };
    expect(parseSetupQuestion(encodeSetupQuestion(question))).toEqual(question);
    expect(parseSetupQuestion('<!--brivet-agent-setup:v1-->\n{not json')).toBeUndefined();
  });
});

describe('the text a stored message shows', () => {
  const reply = (body: string, extra = {}) => ({ role: 'assistant' as const, body, ...extra });
  it.each([
    [
      'a final reply as stored',
      reply('{"action":"respond","body":"raw"}', { contentFormat: 'final' }),
      '{"action":"respond","body":"raw"}',
    ],
    [
      'the question of a setup card',
      reply(encodeSetupQuestion({ body: 'Which role?', widget: { kind: 'roles' } }), { contentFormat: 'final' }),
      'Which role?',
    ],
    ['the body of an older respond document', reply('{"action":"respond","body":"hello"}'), 'hello'],
    ['nothing for an older silent document', reply('{"action":"silent"}'), ''],
    ['the message of an older settings document', reply('{"message":"Saved.","settings":{}}'), 'Saved.'],
    [
      'an older body with two documents as stored',
      reply('{"action":"silent"}{"action":"silent"}'),
      '{"action":"silent"}{"action":"silent"}',
    ],
    ['a person message as stored', { role: 'user' as const, body: '{"action":"silent"}' }, '{"action":"silent"}'],
  ])('shows %s', (_, stored, shown) => {
    expect(displayMessageBody(stored)).toBe(shown);
  });
});
