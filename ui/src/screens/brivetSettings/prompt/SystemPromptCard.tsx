import { Button, Switch } from '@heroui/react';
import { queueBrivetSettingsSave } from '../../../areas/behaviour/brivet/brivetSettingsQueue';
import { flattenWorkflowNodes } from '../../../areas/behaviour/workflow/behaviorTreeChecks';
import type { BrivetConfiguration } from '../../../areas/data/workspace/types';
import { SaveStatus, SettingsCard } from '../profile/SettingsCard';
import { useBrivetAutosave } from '../profile/useBrivetAutosave';
import { PromptPreview } from './PromptPreview';

const NOT_A_MANAGER = 'Only a hierarchical manager can change these settings.';

export interface SystemPromptCardProps {
  brivet: BrivetConfiguration;
  canManage: boolean;
  /** The storage key of the runtime editor's draft. */
  runtimeDraftKey: string;
  onEditBase: () => void;
  onOpenWorkflow: () => void;
}

function scenarioCount(workflow: unknown): number {
  return flattenWorkflowNodes(workflow).filter((node) => node.kind === 'scenario').length;
}

/** The prompt preview with the base editor, the runtime editor, Unwoke and the behavior tree. */
export function SystemPromptCard({
  brivet,
  canManage,
  runtimeDraftKey,
  onEditBase,
  onOpenWorkflow,
}: SystemPromptCardProps) {
  const {
    draft: woke,
    edit,
    autosave,
  } = useBrivetAutosave({
    brivetId: brivet.id,
    saved: brivet.woke === true,
    canManage,
    changes: (value) => ({ woke: value }),
  });
  const scenarios = scenarioCount(brivet.workflow);
  return (
    <SettingsCard id="brivet-system-prompt" title="System prompt">
      <PromptPreview
        id="brivet-prompt-preview"
        brivet={brivet}
        baseActions={
          <Button id="brivet-edit-base-instructions" size="sm" variant="flat" onPress={onEditBase}>
            Edit base instructions
          </Button>
        }
        runtimeEditor={{
          draftKey: runtimeDraftKey,
          canManage,
          onSave: async (settings) => {
            if (!canManage) throw new Error(NOT_A_MANAGER);
            await queueBrivetSettingsSave(brivet.id, settings);
          },
        }}
        behaviorControls={
          <div className="flex flex-wrap items-start justify-between gap-3">
            <div className="flex flex-col gap-1">
              <Switch
                id="brivet-unwoke"
                size="sm"
                isSelected={woke}
                isDisabled={!canManage}
                onValueChange={(value) => edit(value)}
              >
                Unwoke (not self aware)
              </Switch>
              <p className="text-xs text-default-500">
                Behavior guidance not included in the system prompt when unwoke is enabled.
              </p>
            </div>
            <SaveStatus id="brivet-unwoke-save-status" autosave={autosave} />
          </div>
        }
        behaviorActions={
          <div className="flex items-center gap-2">
            <span className="text-xs text-default-500">
              {scenarios} {scenarios === 1 ? 'scenario' : 'scenarios'}
            </span>
            <Button size="sm" variant="flat" onPress={onOpenWorkflow}>
              Edit behavior tree
            </Button>
          </div>
        }
      />
    </SettingsCard>
  );
}
