// A desktop host for unit tests whose coding agent, once `run_workflow_agent`
// starts it, prints the given lines (and one line of another run) and ends.
import { installFakeHost, type FakeHost } from '../../../../native/testing/fakeHost';

export type AgentLine = ['stdout' | 'stderr', string];

export const codexMessage = (text: string) =>
  JSON.stringify({ type: 'item.completed', item: { type: 'agent_message', text } });

export function installAgentHost(
  lines: AgentLine[],
  end: { code?: number | null; error?: string | null } = {},
): FakeHost {
  const host = installFakeHost({
    brivet_usage_reserve: () => ({ maxOutputTokens: 4096, summary: {} }),
    brivet_usage_settle: () => null,
    cancel_agent: () => null,
    run_workflow_agent: ({ runId }) => {
      setTimeout(() => {
        for (const [stream, line] of lines) host.emit('chief-of-staff://line', { runId, stream, line });
        host.emit('chief-of-staff://line', {
          runId: 'workflow-other',
          stream: 'stdout',
          line: codexMessage('not mine'),
        });
        host.emit('chief-of-staff://done', {
          runId,
          code: end.code === undefined ? 0 : end.code,
          error: end.error ?? null,
          changedFiles: [],
          commit: null,
          commitError: null,
          stoppedBy: null,
        });
      }, 0);
      return runId;
    },
  });
  return host;
}
