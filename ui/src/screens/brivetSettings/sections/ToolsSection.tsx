import { Button, Select, SelectItem, Switch } from '@heroui/react';
import { loadCodingToolModels } from '../../../areas/behaviour/coding/codingToolModels';
import {
  CODING_TOOLS,
  codingToolAccess,
  configuredCodingTools,
  type CodingToolEntry,
} from '../../../areas/behaviour/coding/codingTools';
import type { ChatScope } from '../../../areas/data/journal/records';
import { useLoad } from '../../../kit/load/useLoad';
import type { BrivetConfiguration } from '../../../areas/data/workspace/types';
import { SettingsCard } from '../profile/SettingsCard';
import { useBrivetAutosave } from '../profile/useBrivetAutosave';
import {
  ACCESS_OPTIONS,
  TOOL_LABELS,
  defaultModelOptions,
  withTool,
  withToolChange,
  withToolModel,
} from '../../../areas/behaviour/brivet/sections/tools';

export interface ToolsSectionProps {
  brivet: BrivetConfiguration;
  canManage: boolean;
  /** The workspace partition whose installed tools list their models; without it, the built-in list. */
  scope?: ChatScope;
}

/** The saved tools; a list that no longer passes the checks shows as none, so the owner can set them again. */
function savedTools(brivet: BrivetConfiguration): CodingToolEntry[] {
  try {
    return configuredCodingTools(brivet);
  } catch {
    return [];
  }
}

/** The coding tools a Brivet can message, each with its access and model choice. */
export function ToolsSection({ brivet, canManage, scope }: ToolsSectionProps) {
  const saved = savedTools(brivet);
  const { draft, edit, autosave } = useBrivetAutosave<CodingToolEntry[]>({
    brivetId: brivet.id,
    saved,
    canManage,
    changes: (tools) => ({ tools }),
  });
  const catalog = useLoad(['coding-tool-models', brivet.id, scope], () => loadCodingToolModels(scope, brivet.id));
  const name = brivet.displayName;
  const disabled = !canManage;
  return (
    <SettingsCard
      id="brivet-tools"
      title="Tools"
      description={`${name} can message enabled tools in a conversation. Each request, model choice and result appears in that chat.`}
      autosave={autosave}
    >
      {CODING_TOOLS.map((tool) => {
        const entry = draft.find((item) => item.tool === tool);
        return (
          <div key={tool} className="flex flex-col gap-3 rounded-xl border border-divider p-4">
            <Switch
              id={`brivet-tool-${tool}`}
              isSelected={entry !== undefined}
              isDisabled={disabled}
              onValueChange={(enabled) => edit((current) => withTool(current, tool, enabled))}
            >
              {TOOL_LABELS[tool]}
            </Switch>
            {entry && (
              <div className="grid grid-cols-1 gap-4 sm:grid-cols-2">
                <Select
                  id={`brivet-tool-${tool}-model`}
                  label="Default model"
                  labelPlacement="outside"
                  selectedKeys={[entry.model ?? '']}
                  disallowEmptySelection
                  isDisabled={disabled}
                  onSelectionChange={(keys) => {
                    const model = [...keys][0];
                    if (typeof model !== 'string') return;
                    edit((current) => withToolModel(current, tool, model));
                  }}
                >
                  {defaultModelOptions(entry, catalog.value).map((option) => (
                    <SelectItem key={option.id}>{option.label}</SelectItem>
                  ))}
                </Select>
                <Select
                  id={`brivet-tool-${tool}-access`}
                  label="Access"
                  labelPlacement="outside"
                  selectedKeys={[codingToolAccess(entry)]}
                  disallowEmptySelection
                  isDisabled={disabled}
                  onSelectionChange={(keys) => {
                    const access = [...keys][0];
                    if (typeof access !== 'string') return;
                    edit((current) =>
                      withToolChange(current, tool, { access: access as (typeof ACCESS_OPTIONS)[number]['value'] }),
                    );
                  }}
                >
                  {ACCESS_OPTIONS.map((option) => (
                    <SelectItem key={option.value} description={option.description}>
                      {option.label}
                    </SelectItem>
                  ))}
                </Select>
                <div className="flex flex-col gap-1">
                  <Switch
                    id={`brivet-tool-${tool}-model-selection`}
                    size="sm"
                    isSelected={entry.allowModelSelection === true}
                    isDisabled={disabled}
                    onValueChange={(allowModelSelection) =>
                      edit((current) => withToolChange(current, tool, { allowModelSelection }))
                    }
                  >
                    Let {name} choose the model for each task
                  </Switch>
                  <p className="text-xs text-default-500">
                    {entry.allowModelSelection === true
                      ? 'Chooses from this tool’s model catalog according to the task. The selected model appears in the chat.'
                      : 'Every request uses the default model selected above.'}
                  </p>
                </div>
              </div>
            )}
          </div>
        );
      })}
      <div className="flex flex-wrap items-center justify-between gap-2">
        <p className="text-xs text-default-500">
          {draft.length > 0 &&
            `Workspace coding and recovery default: @${draft[0]!.tool}. Model access is checked when a tool runs.`}
        </p>
        <Button
          id="brivet-tools-refresh-models"
          size="sm"
          variant="flat"
          isLoading={catalog.status === 'loading'}
          onPress={catalog.retry}
        >
          Refresh tool models
        </Button>
      </div>
      {catalog.status === 'failed' && (
        <p role="alert" className="text-xs text-danger-600 dark:text-danger-400">
          Could not load tool models: {catalog.error}
        </p>
      )}
    </SettingsCard>
  );
}
