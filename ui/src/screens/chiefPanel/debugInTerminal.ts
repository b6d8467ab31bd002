import type { PanelController, PanelSnapshot } from '../../areas/behaviour/chief/panelController';
import { debugPrompt } from '../../areas/behaviour/chief/panelPrompts';
import type { AgentEntry, PanelAgent } from '../../areas/behaviour/chief/panelThreads';
import { invoke } from '../../native';
import { requestBefore } from './ChiefTranscript';

export const DEBUG_NEEDS_DESKTOP = 'Debugging in a terminal needs the Brivet desktop app.';

/** Opens a terminal with an agent asked to look into a run, with the request behind it. */
export async function debugInTerminal(
  controller: PanelController,
  snapshot: PanelSnapshot,
  desktop: boolean,
  entry: AgentEntry,
  debugAgent: PanelAgent,
): Promise<void> {
  if (!desktop) return controller.setError(DEBUG_NEEDS_DESKTOP);
  const thread = snapshot.threads.find((t) => t.entries.includes(entry));
  const prompt = debugPrompt({
    root: snapshot.workspace?.projectDir,
    entry,
    request: thread ? requestBefore(thread, entry) : undefined,
  });
  try {
    await invoke('debug_in_terminal', { agent: debugAgent, prompt });
    controller.setError(undefined);
  } catch (failure) {
    controller.setError(String(failure));
  }
}
