// Changing whom a Brivet reports to: only someone above it in the chart may,
// and the new line must keep the chart a tree under a person.
import { isHierarchicalManager, validateBrivetReportingLine } from './rules';
import { runWorkspaceMutation, saveWorkspace } from './store';
import { syncWorkspace } from './sync';

export function setBrivetManager(brivetId: string, managerId: string): Promise<void> {
  return runWorkspaceMutation(async () => {
    const state = await syncWorkspace();
    if (!isHierarchicalManager(state.orgChart, state.me.id, brivetId)) {
      throw new Error('Only a hierarchical manager can change a reporting line.');
    }
    const refusal = validateBrivetReportingLine(state, brivetId, managerId);
    if (refusal) throw new Error(refusal);
    const entry = state.orgChart.find((candidate) => candidate.id === brivetId)!;
    entry.managerId = managerId;
    saveWorkspace(state);
  });
}
