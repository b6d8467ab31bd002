import { describe, expect, it } from 'vitest';
import {
  formatExchange,
  parseToolConversation,
  replyBody,
  toolConversationSummary,
  type ToolExchange,
} from './toolTranscript';

const complete: ToolExchange = {
  tool: 'codex',
  model: 'default',
  prompt: 'Fix the test\n\nthen run it',
  status: 'complete',
  output: 'Fixed.\nAll green.',
};
const running: ToolExchange = { tool: 'claude', model: 'opus-4', prompt: 'Review', status: 'running', output: '' };

describe('tool transcripts', () => {
  it('write an exchange as header, quoted prompt, status and quoted output', () => {
    expect(formatExchange('Ana', complete)).toBe(
      '**Ana → @codex [default]**\n\n> Fix the test\n> \n> then run it\n\n**@codex [default] · Complete**\n\n> Fixed.\n> All green.',
    );
    expect(formatExchange('Ana', running)).toBe(
      '**Ana → @claude [opus-4]**\n\n> Review\n\n**@claude [opus-4] · Running…**',
    );
  });

  it('read back what they wrote, with the reply that follows', () => {
    const body = replyBody([
      formatExchange('Ana', complete),
      formatExchange('Ana', { ...running, status: 'failed', output: 'Timed out.' }),
      'Done for now.',
    ]);
    expect(parseToolConversation(body)).toEqual({
      exchanges: [complete, { ...running, status: 'failed', output: 'Timed out.' }],
      reply: 'Done for now.',
    });
    expect(toolConversationSummary(body)).toBe('Done for now.');
  });

  it('summarise a conversation without reply by its last exchange', () => {
    expect(toolConversationSummary(formatExchange('Ana', { ...running, tool: 'codex' }))).toBe('@codex · Running…');
    expect(toolConversationSummary(formatExchange('Ana', { ...complete, status: 'stopped' }))).toBe('@codex · Stopped');
  });

  it.each([
    ['plain text', 'Just a reply'],
    ['a status line for another tool', '**Ana → @codex [default]**\n\n> x\n\n**@claude [default] · Complete**\n\n> y'],
    ['a finished exchange without output', '**Ana → @codex [default]**\n\n> x\n\n**@codex [default] · Complete**'],
    ['an unknown status', '**Ana → @codex [default]**\n\n> x\n\n**@codex [default] · Done**\n\n> y'],
  ])('are not read from %s', (_, body) => {
    expect(parseToolConversation(body)).toBeUndefined();
    expect(toolConversationSummary(body)).toBe(body);
  });
});
