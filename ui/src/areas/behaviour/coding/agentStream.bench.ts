// Figures for `make bench`: parsing 20,000 agent output lines, a typical mix
// of both agents' JSON events and plain text; the budget is one second.
import { bench, describe } from 'vitest';
import { parseAgentStreamLine } from './agentStream';

const LINES = 20_000;
const samples: ['codex' | 'claude', 'stdout' | 'stderr', string][] = [
  [
    'codex',
    'stdout',
    JSON.stringify({ type: 'item.completed', item: { type: 'agent_message', text: 'x'.repeat(400) } }),
  ],
  [
    'codex',
    'stdout',
    JSON.stringify({ type: 'item.started', item: { type: 'command_execution', command: 'npm test' } }),
  ],
  [
    'codex',
    'stdout',
    JSON.stringify({
      type: 'item.completed',
      item: { type: 'file_change', changes: [{ kind: 'edit', path: 'a.ts' }] },
    }),
  ],
  [
    'claude',
    'stdout',
    JSON.stringify({
      type: 'assistant',
      message: {
        content: [
          { type: 'text', text: 'y'.repeat(400) },
          { type: 'tool_use', name: 'Bash', input: { command: 'ls' } },
        ],
      },
    }),
  ],
  ['claude', 'stderr', 'a plain progress line from the agent'],
];
const lines = Array.from({ length: LINES }, (_, i) => samples[i % samples.length]!);

describe('agent stream', () => {
  bench('parse 20,000 lines', () => {
    for (const [agent, stream, line] of lines) parseAgentStreamLine(agent, stream, line);
  });
});
