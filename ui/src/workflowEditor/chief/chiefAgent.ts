// How the workflow chief's question reaches a command-line coding agent. The
// chat takes the runner as a dependency, so the run itself stays in one place.
export type ChiefAgent = 'codex' | 'claude';

/** Runs the agent on the prompt and resolves with its final reply text, or rejects. */
export type ChiefAgentReply = (agent: ChiefAgent, prompt: string, signal: AbortSignal) => Promise<string>;

export const AGENT_NAMES: Record<ChiefAgent, string> = { codex: 'Codex', claude: 'Claude Code' };

export const AGENTS_UNAVAILABLE =
  'Codex and Claude Code cannot be run from this version of Brivet yet, so the workflow chief cannot answer.';

/**
 * The runner the window uses. This build has no way to run a coding agent
 * for a reply yet, so it says so instead of answering.
 */
export const unavailableChiefAgent: ChiefAgentReply = () => Promise.reject(new Error(AGENTS_UNAVAILABLE));
