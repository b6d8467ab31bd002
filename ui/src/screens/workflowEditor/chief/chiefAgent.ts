// How the workflow chief's question reaches a command-line coding agent. The
// chat takes the runner as a dependency, so the run itself stays in one place.
import { workflowAgentReply } from '../../../areas/behaviour/coding/workflowAgent';
import { chatScope } from '../../../areas/data/workspace/scope';
import type { BrivetConfiguration, WorkspaceSnapshot } from '../../../areas/data/workspace/types';

export type ChiefAgent = 'codex' | 'claude';

/** Runs the agent on the prompt and resolves with its final reply text, or rejects. */
export type ChiefAgentReply = (agent: ChiefAgent, prompt: string, signal: AbortSignal) => Promise<string>;

export const AGENT_NAMES: Record<ChiefAgent, string> = { codex: 'Codex', claude: 'Claude Code' };

/**
 * The runner the window uses: a local agent run with no purpose (no files,
 * no tools of the Brivet's), counted against the Brivet's usage like any
 * other request of its.
 */
export function workflowChiefAgent(
  snapshot: Pick<WorkspaceSnapshot, 'workspace' | 'me'>,
  brivet: BrivetConfiguration,
): ChiefAgentReply {
  return (agent, prompt, signal) => workflowAgentReply(agent, prompt, signal, { scope: chatScope(snapshot), brivet });
}
