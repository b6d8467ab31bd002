import { describe, expect, it } from 'vitest';
import { accessBefore } from './panelStore';
import type { Entry } from './panelThreads';

const user = (id: string, fullAccess: boolean): Entry => ({
  id,
  role: 'user',
  parts: [{ kind: 'text', value: 'Change it' }],
  references: [],
  agent: 'codex',
  fullAccess,
});
const agent = (id: string): Entry => ({
  id,
  role: 'agent',
  agent: 'codex',
  events: [],
  status: 'done',
  changedFiles: [],
  exitCode: 0,
});

describe('accessBefore', () => {
  const entries = [agent('a0'), user('u1', true), agent('a1'), agent('a1b'), user('u2', false), agent('a2')];
  it.each([
    ['the request right before it', 'a1', true],
    ['the nearest request across other runs', 'a1b', true],
    ['a later request, not an earlier one', 'a2', false],
    ['limited access when no request comes before it', 'a0', false],
    ['limited access for an entry not in the thread', 'missing', false],
  ])('takes %s', (_, entryId, full) => {
    expect(accessBefore(entries, entryId)).toBe(full);
  });
});
