import { describe, expect, it } from 'vitest';
import { deploymentsFor, installedVersion } from './panelDeployments';
import { clampPosition, defaultPosition, panelSize } from './panelGeometry';
import { commitMessage, planSeed, runPrompt, withAttachments } from './panelPrompts';
import {
  INTERRUPTED_DEPLOYMENT,
  interleaveSteering,
  loadThreads,
  panelTitle,
  runsLeftRunning,
  relativeTime,
  threadTitle,
  type AgentEntry,
  type UserEntry,
} from './panelThreads';

const user = (id: string, value: string, steeredAt?: UserEntry['steeredAt']): UserEntry => ({
  id,
  role: 'user',
  parts: [{ kind: 'text', value }],
  references: [],
  agent: 'codex',
  fullAccess: false,
  ...(steeredAt ? { steeredAt } : {}),
});
const agent = (id: string, patch: Partial<AgentEntry> = {}): AgentEntry => ({
  id,
  role: 'agent',
  agent: 'codex',
  events: [],
  status: 'done',
  changedFiles: [],
  exitCode: 0,
  ...patch,
});

describe('threads after a reload', () => {
  it('marks running runs interrupted, fails running deployments and tidies Codex noise', () => {
    const [thread] = loadThreads([
      {
        id: 'thread-a',
        title: 't',
        createdAt: 1,
        updatedAt: 1,
        entries: [
          user('user-1', 'go'),
          agent('agent-1', {
            status: 'running',
            events: [
              {
                kind: 'raw',
                text: "WARN codex_skills::interface: ignoring interface.icon_small: icon path with '..' must resolve under plugin assets/x",
              },
              { kind: 'error', text: 'Command exited with 2: make' },
              { kind: 'error', text: 'real failure' },
            ],
            build: { kind: 'native', status: 'repairing', lines: ['compiling'] },
          }),
        ],
      },
    ]);
    const entry = thread!.entries[1] as AgentEntry;
    expect(entry.status).toBe('interrupted');
    expect(entry.build).toEqual({ kind: 'native', status: 'failed', lines: ['compiling', INTERRUPTED_DEPLOYMENT] });
    expect(entry.events.map((event) => event.kind)).toEqual(['tool', 'error']);
  });

  it('names the runs the stored threads still call running, to be stopped', () => {
    const stored = [
      { id: 'thread-a', entries: [agent('agent-1', { status: 'running', runId: 'codex-1' }), agent('agent-2')] },
      {
        id: 'thread-b',
        entries: [agent('agent-3', { status: 'running' }), agent('agent-4', { status: 'running', runId: 'claude-2' })],
      },
      { not: 'a thread' },
    ];
    expect(runsLeftRunning(stored)).toEqual(['codex-1', 'claude-2']);
    expect(runsLeftRunning('{broken')).toEqual([]);
  });

  it.each([['{broken'], [{ not: 'a list' }], [null]])('loads %j as an empty store', (stored) => {
    expect(loadThreads(stored)).toEqual([]);
  });
});

describe('titles and times', () => {
  const seventy = `${'a'.repeat(40)} ${'b'.repeat(29)}`;
  it.each([
    ['   ', 'Untitled chat'],
    ['Make  the\nbutton blue', 'Make the button blue'],
    [seventy, `${'a'.repeat(40)}…`],
    ['x'.repeat(70), `${'x'.repeat(56)}…`],
    [`${'a'.repeat(30)} ${'b'.repeat(39)}`, `${'a'.repeat(30)} ${'b'.repeat(25)}…`],
  ])('titles %j as %j', (text, title) => {
    expect(threadTitle([{ kind: 'text', value: text }])).toBe(title);
  });

  it.each([
    [30_000, '1m'],
    [59 * 60_000, '59m'],
    [3 * 3_600_000, '3h'],
    [50 * 3_600_000, '2d'],
  ])('calls %d ms ago %s', (ago, text) => {
    expect(relativeTime(1_000_000_000 - ago, 1_000_000_000)).toBe(text);
  });

  it.each([
    [undefined, 'Chief Of Staff'],
    [{ displayName: 'Chief of Staff' }, 'Chief Of Staff'],
    [{ displayName: 'Ada' }, 'Ada ( Chief of Staff )'],
  ])('titles the panel for %j', (chief, title) => {
    expect(panelTitle(chief)).toBe(title);
  });
});

describe('panel geometry', () => {
  it('fits a narrow window and keeps the panel 8 pixels inside', () => {
    const window = { width: 400, height: 800 };
    expect(panelSize(window)).toEqual({ width: 356, height: 720 });
    expect(defaultPosition(window)).toEqual({ x: 22, y: 58 });
    expect(clampPosition({ x: -300, y: 9000 }, window)).toEqual({ x: 8, y: 72 });
  });
});

describe('steering', () => {
  it('shows a steering note after the events its agent had when it was sent', () => {
    const running = agent('agent-1', {
      status: 'running',
      events: ['a', 'b', 'c'].map((text) => ({ kind: 'text' as const, text })),
    });
    const slices = interleaveSteering([
      user('user-1', 'go'),
      running,
      user('user-2', 'also red', { entryId: 'agent-1', eventOffset: 2 }),
    ]);
    expect(
      slices.map((slice) =>
        slice.kind === 'user'
          ? slice.entry.id
          : slice.events.map((event) => event.text).join('') + (slice.last ? '!' : ''),
      ),
    ).toEqual(['user-1', 'ab', 'user-2', 'c!']);
  });
});

describe('run texts', () => {
  const references = [{ selector: '#save', text: 'Save', content: 'Save "now"' }];
  const parts = withAttachments([{ kind: 'text', value: 'Fix [#save]' }], ['/tmp/a b.png', '/tmp/c.txt']);

  it('carries attachments, references and earlier requests in the prompt', () => {
    const prompt = runPrompt({
      root: '/home/ann/brivet',
      runId: 'codex-20250314-091502-k3f9',
      parts,
      references,
      earlierRequests: [user('u1', 'one'), user('u2', 'two\n  lines'), user('u3', 'three'), user('u4', 'four')],
      agent: 'codex',
    });
    expect(prompt).toContain('Your workspace root is /home/ann/brivet,');
    expect(prompt).toContain('- #save \u2014 "Save"\n  Element content: "Save \\"now\\""');
    expect(prompt).toContain('(and the code may reflect):\n- two lines\n- three\n- four\n');
    expect(prompt).toContain('inbox `.brivet/agents/messages/codex-20250314-091502-k3f9/`');
    expect(
      prompt.endsWith(
        'Request (sent via the Codex workspace code panel):\nFix [#save]\n\nAttached files (read these files; inspect images as visual references):\n"/tmp/a b.png"\n"/tmp/c.txt"',
      ),
    ).toBe(true);
  });

  it('writes the plan seed and commit message, with "- none" and no block without references', () => {
    const input = {
      runId: 'claude-1',
      agent: 'claude' as const,
      threadTitle: 'Fix',
      parts: [{ kind: 'text' as const, value: 'x'.repeat(70) }],
      references: [],
    };
    const seed = planSeed({ ...input, fullAccess: true, now: new Date(Date.UTC(2025, 2, 14, 9, 15, 2, 7)) });
    expect(seed.split('\n').slice(0, 8)).toEqual([
      '---',
      'run: claude-1',
      'agent: Claude',
      'thread: Fix',
      'started: 2025-03-14T09:15:02.007Z',
      'access: full',
      'status: planned',
      '---',
    ]);
    expect(seed).toContain('## Referenced UI elements\n\n- none\n');
    expect(seed.endsWith('- _(agent fills in)_\n')).toBe(true);
    const message = commitMessage(input);
    expect(message.split('\n')[0]).toBe(`Claude: ${'x'.repeat(64)}...`);
    expect(message).not.toContain('Referenced UI elements:');
    expect(message.endsWith('\n\nThread: Fix\nRun: claude-1\nVia: Brivet workspace code')).toBe(true);
  });
});

describe('deployments of changed files', () => {
  it.each([
    [['app/README.md'], []],
    [['app/assets/icon.png'], [{ kind: 'ota', install: true }]],
    [['app/assets/icon.png', 'app/app.json'], [{ kind: 'mobile-native', install: true }]],
    [
      ['ui/src/App.css', 'app/eas.json'],
      [
        { kind: 'mobile-native', install: true },
        { kind: 'native', install: false },
      ],
    ],
    [['ui/package-lock.json'], [{ kind: 'native', install: true }]],
    [['src/agent_runs/runner.cpp'], [{ kind: 'native', install: false }]],
    [['README.md', 'build/brivet', 'docs/x.md'], []],
  ])('%j deploys %j', (files, deployments) => {
    expect(deploymentsFor(files)).toEqual(deployments);
  });

  it('reads the installed version from the installer output only from its own line', () => {
    expect(installedVersion(['compiling', 'Installed Brivet 1.8.4 at /home/a/releases/1.8.4'])).toBe('1.8.4');
    expect(installedVersion(['note: Installed Brivet 1.8.4 at x', 'Installed Brivet 1.8 at y'])).toBeUndefined();
  });
});
