import { describe, expect, it } from 'vitest';
import { agentSessionId, isCodexIconWarning, parseAgentStreamLine, type StreamEvent } from './agentStream';

const json = (value: unknown) => JSON.stringify(value);
const HINT =
  'Hint: the installed codex CLI may be older than the model named in ~/.codex/config.toml. Run `codex update` or set a different model.';
const ICON_WARNING =
  "2026-01-01T00:00:00Z WARN codex_skills::interface: ignoring interface.icon_small: icon path with '..' must resolve under plugin assets/";

describe('agent stream lines', () => {
  it.each<[string, 'codex' | 'claude', 'stdout' | 'stderr', string, StreamEvent[]]>([
    ['blank', 'codex', 'stdout', '   ', []],
    ['plain text', 'codex', 'stdout', '  building…  ', [{ kind: 'raw', text: 'building…' }]],
    ['broken JSON', 'claude', 'stdout', '{"type":', [{ kind: 'raw', text: '{"type":' }]],
    ['JSON that is not an object', 'codex', 'stdout', '{}x', [{ kind: 'raw', text: '{}x' }]],
    ['standard error', 'claude', 'stderr', 'warning: slow', [{ kind: 'raw', text: 'warning: slow' }]],
    ['Codex icon warning', 'codex', 'stderr', ICON_WARNING, []],
    ['Claude keeps that warning', 'claude', 'stderr', ICON_WARNING, [{ kind: 'raw', text: ICON_WARNING }]],
    [
      'Codex error',
      'codex',
      'stdout',
      json({ type: 'error', message: 7 }),
      [{ kind: 'error', text: 'Codex reported an error.' }],
    ],
    [
      'Codex turn failed naming a model',
      'codex',
      'stdout',
      json({ type: 'turn.failed', error: { message: 'Model gpt-9 not found' } }),
      [{ kind: 'error', text: `Model gpt-9 not found\n${HINT}` }],
    ],
    [
      'Codex turn failed',
      'codex',
      'stdout',
      json({ type: 'turn.failed' }),
      [{ kind: 'error', text: 'Codex turn failed.' }],
    ],
    [
      'Codex message',
      'codex',
      'stdout',
      json({ type: 'item.completed', item: { type: 'agent_message', text: 'Done.' } }),
      [{ kind: 'text', text: 'Done.' }],
    ],
    [
      'Codex command started',
      'codex',
      'stdout',
      json({ type: 'item.started', item: { type: 'command_execution', command: 'make' } }),
      [{ kind: 'tool', text: 'Run: make' }],
    ],
    [
      'Codex command failed',
      'codex',
      'stdout',
      json({
        type: 'item.completed',
        item: { type: 'command_execution', command: 'make', exit_code: 2, aggregated_output: ' no rule \n' },
      }),
      [{ kind: 'tool', text: 'Command exited with 2: make\nno rule' }],
    ],
    [
      'Codex command succeeded',
      'codex',
      'stdout',
      json({ type: 'item.completed', item: { type: 'command_execution', command: 'make', exit_code: 0 } }),
      [],
    ],
    [
      'Codex file changes',
      'codex',
      'stdout',
      json({
        type: 'item.completed',
        item: { type: 'file_change', changes: [{ kind: 'add', path: 'a.txt' }, { path: 'b.txt' }, 3] },
      }),
      [
        { kind: 'file', text: 'add a.txt' },
        { kind: 'file', text: 'edit b.txt' },
      ],
    ],
    [
      'Codex tool call',
      'codex',
      'stdout',
      json({ type: 'item.started', item: { type: 'mcp_tool_call', server: 'docs', tool: 'search' } }),
      [{ kind: 'tool', text: 'Tool: docs/search' }],
    ],
    ['Codex other event', 'codex', 'stdout', json({ type: 'turn.started' }), []],
    [
      'Claude assistant blocks',
      'claude',
      'stdout',
      json({
        type: 'assistant',
        message: {
          content: [
            { type: 'thinking', thinking: 'Hmm.' },
            { type: 'text', text: 'Looking.' },
            { type: 'text', text: '  ' },
            { type: 'tool_use', name: 'Bash', input: { command: 'ls' } },
            { type: 'tool_use', name: 'Edit', input: { file_path: 'src/a.ts' } },
            { type: 'tool_use', name: 'Grep', input: { pattern: 'TODO' } },
            { type: 'tool_use', name: 'TodoWrite', input: {} },
          ],
        },
      }),
      [
        { kind: 'reasoning', text: 'Hmm.' },
        { kind: 'text', text: 'Looking.' },
        { kind: 'tool', text: 'Bash: ls' },
        { kind: 'file', text: 'Edit: src/a.ts' },
        { kind: 'tool', text: 'Grep: TODO' },
        { kind: 'tool', text: 'TodoWrite' },
      ],
    ],
    [
      'Claude result',
      'claude',
      'stdout',
      json({ type: 'result', subtype: 'success', result: 'All good.' }),
      [{ kind: 'result', text: 'All good.' }],
    ],
    [
      'Claude error result with exit 0',
      'claude',
      'stdout',
      json({ type: 'result', subtype: 'success', is_error: true, result: 'Credit balance is too low' }),
      [{ kind: 'error', text: 'Credit balance is too low' }],
    ],
    [
      'Claude error subtype without text',
      'claude',
      'stdout',
      json({ type: 'result', subtype: 'error_max_turns' }),
      [{ kind: 'error', text: 'Claude ended with error_max_turns.' }],
    ],
  ])('%s', (_name, agent, stream, line, events) => {
    expect(parseAgentStreamLine(agent, stream, line)).toEqual(events);
  });

  it('reads the session id only where each agent puts it', () => {
    expect(agentSessionId('codex', 'stdout', json({ type: 'thread.started', thread_id: ' t-1 ' }))).toBe('t-1');
    expect(agentSessionId('codex', 'stdout', json({ type: 'turn.started', thread_id: 't-1' }))).toBeUndefined();
    expect(agentSessionId('claude', 'stdout', json({ type: 'system', session_id: 's-1' }))).toBe('s-1');
    expect(agentSessionId('claude', 'stderr', json({ session_id: 's-1' }))).toBeUndefined();
    expect(agentSessionId('claude', 'stdout', json({ session_id: '  ' }))).toBeUndefined();
    expect(isCodexIconWarning('WARN codex_skills::interface: something else')).toBe(false);
  });
});
