import { useMemo } from 'react';
import { setBrivetWorkflow } from '../../areas/behaviour/brivet/lazyConfigurationSaves';
import { refreshWorkspace } from '../../areas/data/workspace/liveWorkspace';
import type { BrivetConfiguration, WorkspaceSnapshot } from '../../areas/data/workspace/types';
import { workflowChiefAgent } from './chief/chiefAgent';
import { WorkflowPage, type PromptPreviewComponent } from './editor/WorkflowPage';

export interface WorkflowRouteProps {
  brivet: BrivetConfiguration;
  snapshot: Pick<WorkspaceSnapshot, 'workspace' | 'me'>;
  autosave: boolean;
  onBack: () => void;
  /** The settings page's prompt preview, which the editor shows beside the tree. */
  PromptPreview: PromptPreviewComponent;
}

/** A Brivet's behavior editor as the window shows it: saves are versioned, then the workspace is read again. */
export function WorkflowRoute({ brivet, snapshot, autosave, onBack, PromptPreview }: WorkflowRouteProps) {
  const agentReply = useMemo(() => workflowChiefAgent(snapshot, brivet), [snapshot, brivet]);
  return (
    <WorkflowPage
      key={brivet.id}
      brivet={brivet}
      snapshot={snapshot}
      autosave={autosave}
      onBack={onBack}
      agentReply={agentReply}
      PromptPreview={PromptPreview}
      onSave={async (tree, base) => {
        await setBrivetWorkflow(brivet.id, tree, base);
        await refreshWorkspace();
      }}
    />
  );
}
