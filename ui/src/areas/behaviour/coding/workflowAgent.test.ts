import { afterEach, describe, expect, it, vi } from 'vitest';
import { REMOTE_RUN_DETACHED } from '../remote/followRemoteRun';
import { codexMessage, installAgentHost as agentHost, type AgentLine as Line } from './testing/agentHost';
import { workflowAgentReply, type WorkflowAgentOptions } from './workflowAgent';

const scope = { workspaceId: 'workspace-1', userId: 'user-1', apiOrigin: 'https://o.test' };
const usage = { scope, brivet: { id: 'ada' }, channelId: 'general', conversationKind: 'channel' };
function reply(agent: 'codex' | 'claude', options: WorkflowAgentOptions = {}, signal = new AbortController().signal) {
  return workflowAgentReply(agent, 'Fix the build.', signal, usage, options);
}

afterEach(() => delete window.__brivetHost);

describe('a workflow agent reply', () => {
  it('keeps the last message for a purpose and every message without one, inside one reservation', async () => {
    const messages: Line[] = ['one', 'two', 'three'].map((text) => ['stdout', codexMessage(text)]);
    let host = agentHost(messages);
    await expect(reply('codex', { purpose: 'tool', model: 'gpt-6-astra', access: 'read-only' })).resolves.toBe('three');
    const [started] = host.callsOf('run_workflow_agent');
    expect(started).toMatchObject({
      agent: 'codex',
      prompt: 'Fix the build.',
      purpose: 'tool',
      model: 'gpt-6-astra',
      access: 'read-only',
      remoteContext: null,
      usage: { scope, brivetId: 'ada', requestId: started?.runId },
    });
    expect(started?.runId).toMatch(/^workflow-[0-9a-f-]{36}$/);
    expect(host.callsOf('brivet_usage_reserve')[0]).toMatchObject({ request: { action: 'cli', target: 'codex' } });
    expect(host.callsOf('brivet_usage_settle')).toHaveLength(1);

    host = agentHost(messages);
    await expect(reply('codex')).resolves.toBe('onetwothree');
    expect(host.callsOf('run_workflow_agent')[0]).toMatchObject({ purpose: null, model: null, access: null });
  });

  it.each<[string, 'codex' | 'claude', Line[], { code?: number | null; error?: string | null }, string]>([
    [
      'a Claude error result with exit code 0',
      'claude',
      [['stdout', JSON.stringify({ type: 'result', subtype: 'success', is_error: true, result: 'Credit too low.' })]],
      {},
      'Credit too low.',
    ],
    [
      'a failed Codex turn naming a missing model',
      'codex',
      [['stdout', JSON.stringify({ type: 'turn.failed', error: { message: 'model gpt-9 not supported' } })]],
      {},
      'model gpt-9 not supported\nHint: the installed codex CLI may be older',
    ],
    ['a failed exit without text', 'claude', [], { code: 1 }, 'claude exited without a reply.'],
    [
      'a runner error',
      'codex',
      [],
      { code: null, error: 'Failed to start codex: gone' },
      'Failed to start codex: gone',
    ],
  ])('fails with %s', async (_name, agent, lines, end, sentence) => {
    const host = agentHost(lines, end);
    await expect(reply(agent, { purpose: 'soul' })).rejects.toThrow(sentence);
    expect(host.callsOf('brivet_usage_settle')).toHaveLength(1);
  });

  it('sends one cancel when stopped, and none when the page detaches before the run starts', async () => {
    const host = agentHost([['stdout', codexMessage('late')]]);
    host.handlers.run_workflow_agent = ({ runId }) => runId;
    const stopping = new AbortController();
    const stopped = reply('codex', { purpose: 'tool' }, stopping.signal);
    await vi.waitFor(() => expect(host.callsOf('run_workflow_agent')).toHaveLength(1));
    stopping.abort('stop');
    stopping.abort('again');
    await expect(stopped).rejects.toThrow('Reply stopped.');
    await vi.waitFor(() => expect(host.callsOf('cancel_agent')).toHaveLength(1));
    expect(host.callsOf('cancel_agent')[0]).toEqual({ runId: host.callsOf('run_workflow_agent')[0]?.runId });

    let start!: () => void;
    host.handlers.run_workflow_agent = ({ runId }) => new Promise((resolve) => (start = () => resolve(runId)));
    const detaching = new AbortController();
    const detached = reply('codex', { purpose: 'tool' }, detaching.signal);
    await vi.waitFor(() => expect(host.callsOf('run_workflow_agent')).toHaveLength(2));
    detaching.abort(REMOTE_RUN_DETACHED);
    await expect(detached).rejects.toThrow('Remote run detached from the closing app.');
    start();
    await new Promise((resolve) => setTimeout(resolve, 10));
    expect(host.callsOf('cancel_agent')).toHaveLength(1);
  });

  it('follows a remote run and stops it on the host, not through cancel_agent', async () => {
    const host = agentHost([]);
    const remoteRun = (status: string) => ({
      runId: 'workflow-r',
      brivetId: 'ada',
      host: 'loopback-host',
      path: '/srv/repo',
      agent: 'codex',
      model: null,
      status,
      output: status === 'completed' ? 'Fixed remotely.' : '',
      activity: null,
      error: null,
      connectionError: null,
      exitCode: null,
      createdAt: 1,
      updatedAt: 2,
    });
    host.handlers.run_workflow_agent = () => remoteRun('completed');
    const seen: string[] = [];
    await expect(reply('codex', { purpose: 'tool', onRemoteRun: (run) => seen.push(run.host) })).resolves.toBe(
      'Fixed remotely.',
    );
    expect(seen).toEqual(['loopback-host']);

    host.handlers.run_workflow_agent = () => remoteRun('running');
    host.handlers.remote_run_poll = () => remoteRun('running');
    host.handlers.remote_run_cancel = () => remoteRun('cancelling');
    const stopping = new AbortController();
    const stopped = reply('codex', { purpose: 'tool', onRemoteRun: () => stopping.abort('stop') }, stopping.signal);
    await expect(stopped).rejects.toThrow('Reply stopped.');
    await vi.waitFor(() => expect(host.callsOf('remote_run_cancel')).toHaveLength(1));
    expect(host.callsOf('cancel_agent')).toHaveLength(0);
  });

  it('stops before starting anything when already aborted', async () => {
    const host = agentHost([]);
    const controller = new AbortController();
    controller.abort('stop');
    await expect(reply('codex', {}, controller.signal)).rejects.toThrow('Reply stopped.');
    expect(host.calls).toHaveLength(0);
  });
});
