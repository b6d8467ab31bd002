import {
  Button,
  Checkbox,
  CheckboxGroup,
  Input,
  Modal,
  ModalBody,
  ModalContent,
  ModalFooter,
  ModalHeader,
  Select,
  SelectItem,
  SelectSection,
  Switch,
  Textarea,
} from '@heroui/react';
import { useMemo, useState, type ReactNode } from 'react';
import { AbilitiesPanel } from '../../../areas/behaviour/brivet/sections/AbilitiesPanel';
import { ERROR_STRATEGY_OPTIONS } from '../../../areas/behaviour/brivet/sections/reliability';
import {
  defaultModelOptions,
  withTool,
  withToolChange,
  withToolModel,
} from '../../../areas/behaviour/brivet/sections/tools';
import { useModelFrame } from '../../../areas/data/catalog';
import { loadCodingToolModels } from '../../../areas/behaviour/coding/codingToolModels';
import { CODING_TOOLS, type CodingTool } from '../../../areas/behaviour/coding/codingTools';
import type { ChatScope } from '../../../areas/data/journal/records';
import { SoulPicker, useModelSetup } from '../../../areas/behaviour/modelSetup';
import { errorMessage } from '../../../kit/errorMessage';
import { useLoad } from '../../../kit/load/useLoad';
import { CREATOR_LIMIT_LABELS, UsageLimitFields } from '../../../areas/data/usage/card/UsageLimitFields';
import { uniqueHandle } from '../../../areas/data/workspace/mentions';
import type { DerivedWorkspaceSnapshot } from '../../../areas/data/workspace/types';
import {
  canCreate,
  creatorConfiguration,
  creatorFormErrors,
  creatorFormOf,
  formChannelOptions,
  formManagerOptions,
  formRoleOptions,
  withFormRole,
  withFormTools,
  type CreatorForm,
} from './creatorForm';
import { handlesInUse } from '../../../areas/behaviour/brivet/nameProposal';

const AUTONOMY_OPTIONS = [
  { value: 'observe', label: 'Observe' },
  { value: 'suggest', label: 'Suggest' },
  { value: 'act', label: 'Act within granted permissions' },
];

const RECOVERY_LABELS: Record<string, string> = {
  'manager-first': 'Ask manager first',
  'self-first': 'Try self recovery first',
  'notify-only': 'Notify only',
};

export interface BrivetCreatorModalProps {
  details: Record<string, unknown>;
  snapshot: DerivedWorkspaceSnapshot;
  /** The scope the form was opened in; the live snapshot must still match it. */
  scope: ChatScope;
  /** The id the created Brivet gets: its tools list the models installed for it. */
  brivetId: string;
  projects: readonly { id: string; name: string }[];
  onCreate: (configuration: Record<string, unknown>) => Promise<void>;
  onClose: () => void;
}

function Group({ title, children }: { title: string; children: ReactNode }) {
  return (
    <fieldset className="flex flex-col gap-3 rounded-large border border-default-200 p-4">
      <legend className="px-1 text-sm font-semibold text-foreground">{title}</legend>
      {children}
    </fieldset>
  );
}

function singleKey(keys: 'all' | Set<React.Key>): string | undefined {
  const chosen = keys === 'all' ? undefined : [...keys][0];
  return typeof chosen === 'string' ? chosen : undefined;
}

/** "Brivet Creator": the interview's details, reviewed and completed, then created in one save. */
export function BrivetCreatorModal({
  details,
  snapshot,
  scope,
  brivetId,
  projects,
  onCreate,
  onClose,
}: BrivetCreatorModalProps) {
  const [form, setForm] = useState<CreatorForm>(() => creatorFormOf(details));
  const [advanced, setAdvanced] = useState(false);
  const [creating, setCreating] = useState(false);
  const [failure, setFailure] = useState<string>();
  const frame = useModelFrame();
  const setup = useModelSetup();
  const toolModels = useLoad(['coding-tool-models', brivetId, scope], () => loadCodingToolModels(scope, brivetId));
  const handles = useMemo(() => handlesInUse(snapshot), [snapshot]);
  const errors = creatorFormErrors(form, snapshot, scope);
  const ready = canCreate(form, errors) && !creating;
  const edit = (change: Partial<CreatorForm>) => setForm((current) => ({ ...current, ...change }));
  const roles = formRoleOptions(form.roleId);
  const managers = formManagerOptions(snapshot, form.managerId);
  const channels = formChannelOptions(snapshot);

  const toggleTool = async (tool: CodingTool, enabled: boolean) => {
    if (enabled && !(await setup.ensureHarness(tool))) return;
    setForm((current) => withFormTools(current, withTool(current.tools, tool, enabled)));
  };

  const create = async () => {
    if (!ready) return;
    setCreating(true);
    setFailure(undefined);
    try {
      await onCreate(creatorConfiguration(form));
    } catch (error) {
      setFailure(errorMessage(error));
    } finally {
      setCreating(false);
    }
  };

  return (
    <Modal
      id="brivet-creator"
      isOpen
      onClose={onClose}
      isDismissable={!creating}
      size="3xl"
      scrollBehavior="inside"
      aria-labelledby="brivet-creator-title"
    >
      <ModalContent>
        <ModalHeader className="flex flex-col gap-1">
          <h2 id="brivet-creator-title" className="text-lg font-semibold">
            Brivet Creator
          </h2>
          <p className="text-sm font-normal text-default-500">
            Review the details carried over from your conversation. Fill any gaps, then create your brivet.
          </p>
        </ModalHeader>
        <ModalBody className="gap-4">
          <div className="grid grid-cols-1 gap-4 sm:grid-cols-2">
            <Input
              id="brivet-creator-name"
              label="Name"
              labelPlacement="outside"
              isRequired
              maxLength={200}
              value={form.name}
              onValueChange={(name) =>
                // The handle follows the name until the owner gives it one of its own.
                setForm((current) => ({
                  ...current,
                  name,
                  handle:
                    current.handle === '' || current.handle === uniqueHandle(current.name, handles)
                      ? uniqueHandle(name, handles)
                      : current.handle,
                }))
              }
            />
            <Input
              id="brivet-creator-handle"
              label="Handle"
              labelPlacement="outside"
              isRequired
              maxLength={80}
              startContent={<span className="text-sm text-default-400">@</span>}
              value={form.handle}
              onValueChange={(handle) => edit({ handle })}
            />
            <Select
              id="brivet-creator-role"
              label="Role"
              labelPlacement="outside"
              selectedKeys={[form.roleId]}
              disallowEmptySelection
              onSelectionChange={(keys) => {
                const roleId = singleKey(keys);
                if (roleId !== undefined) setForm((current) => withFormRole(current, roleId));
              }}
            >
              {[
                ...roles
                  .filter((role) => role.department === undefined)
                  .map((role) => <SelectItem key={role.id}>{role.title}</SelectItem>),
                ...[...new Set(roles.flatMap((role) => (role.department ? [role.department] : [])))].map(
                  (department) => (
                    <SelectSection key={department} title={department}>
                      {roles
                        .filter((role) => role.department === department)
                        .map((role) => (
                          <SelectItem key={role.id}>{role.title}</SelectItem>
                        ))}
                    </SelectSection>
                  ),
                ),
              ]}
            </Select>
            <Input
              id="brivet-creator-title"
              label="Title"
              labelPlacement="outside"
              maxLength={500}
              value={form.title}
              onValueChange={(title) => edit({ title })}
            />
          </div>
          <Textarea
            id="brivet-creator-instructions"
            label="Goals, responsibilities & base instructions"
            labelPlacement="outside"
            isRequired
            minRows={4}
            maxLength={50_000}
            value={form.systemPrompt}
            onValueChange={(systemPrompt) => edit({ systemPrompt })}
          />
          <div className="grid grid-cols-1 gap-4 sm:grid-cols-2">
            <Select
              id="brivet-creator-manager"
              label="Reports to"
              labelPlacement="outside"
              selectedKeys={[form.managerId]}
              disallowEmptySelection
              onSelectionChange={(keys) => {
                const managerId = singleKey(keys);
                if (managerId !== undefined) edit({ managerId });
              }}
            >
              {managers.map((option) => (
                <SelectItem key={option.id}>{option.label}</SelectItem>
              ))}
            </Select>
            <Select
              id="brivet-creator-autonomy"
              label="Autonomy"
              labelPlacement="outside"
              selectedKeys={[form.autonomy]}
              disallowEmptySelection
              onSelectionChange={(keys) => {
                const autonomy = singleKey(keys);
                if (autonomy !== undefined) edit({ autonomy });
              }}
            >
              {AUTONOMY_OPTIONS.map((option) => (
                <SelectItem key={option.value}>{option.label}</SelectItem>
              ))}
            </Select>
          </div>
          <div className="grid grid-cols-1 gap-4 sm:grid-cols-2">
            {channels.length === 0 ? (
              <p className="text-sm text-default-500">No channels available for assignment.</p>
            ) : (
              <CheckboxGroup
                id="brivet-creator-channels"
                label="Channels"
                classNames={{ label: 'text-sm text-foreground' }}
                size="sm"
                value={form.channelIds}
                onValueChange={(channelIds) => edit({ channelIds })}
              >
                {channels.map((channel) => (
                  <Checkbox key={channel.id} value={channel.id}>
                    #{channel.name}
                  </Checkbox>
                ))}
              </CheckboxGroup>
            )}
            {projects.length === 0 ? (
              <p className="text-sm text-default-500">No projects available for assignment.</p>
            ) : (
              <CheckboxGroup
                id="brivet-creator-projects"
                label="Projects"
                classNames={{ label: 'text-sm text-foreground' }}
                size="sm"
                value={form.projectIds}
                onValueChange={(projectIds) => edit({ projectIds })}
              >
                {projects.map((project) => (
                  <Checkbox key={project.id} value={project.id}>
                    {project.name}
                  </Checkbox>
                ))}
              </CheckboxGroup>
            )}
          </div>
          <SoulPicker
            id="brivet-creator-soul"
            value={form.soul}
            models={frame.models}
            onSelect={(soul) => edit({ soul })}
            label="New brivet soul model"
            fieldLabel="New brivet soul model"
          />
          <Group title="Tools">
            <p className="text-xs text-default-500">Choose the tools this Brivet can message in its conversations.</p>
            {CODING_TOOLS.map((tool) => {
              const entry = form.tools.find((item) => item.tool === tool);
              return (
                <div key={tool} className="flex flex-col gap-2">
                  <Checkbox
                    id={`brivet-creator-tool-${tool}`}
                    isSelected={entry !== undefined}
                    isDisabled={setup.checking}
                    onValueChange={(enabled) => void toggleTool(tool, enabled)}
                  >
                    @{tool}
                  </Checkbox>
                  {entry && (
                    <div className="ml-7 flex flex-wrap items-end gap-4">
                      <Select
                        id={`brivet-creator-tool-${tool}-model`}
                        className="max-w-xs"
                        label={`@${tool} default model`}
                        labelPlacement="outside"
                        selectedKeys={[entry.model ?? '']}
                        disallowEmptySelection
                        onSelectionChange={(keys) => {
                          const model = singleKey(keys);
                          if (model !== undefined)
                            setForm((current) => withFormTools(current, withToolModel(current.tools, tool, model)));
                        }}
                      >
                        {defaultModelOptions(entry, toolModels.value).map((option) => (
                          <SelectItem key={option.id}>
                            {option.id === '' ? 'Provider default' : option.label}
                          </SelectItem>
                        ))}
                      </Select>
                      <Checkbox
                        size="sm"
                        isSelected={entry.allowModelSelection === true}
                        onValueChange={(allowModelSelection) =>
                          setForm((current) =>
                            withFormTools(current, withToolChange(current.tools, tool, { allowModelSelection })),
                          )
                        }
                      >
                        Choose a model for each task
                      </Checkbox>
                    </div>
                  )}
                </div>
              );
            })}
          </Group>
          <div>
            <Button
              id="brivet-creator-advanced"
              size="sm"
              variant="light"
              aria-expanded={advanced}
              onPress={() => setAdvanced((open) => !open)}
            >
              {advanced ? 'Hide advanced settings' : 'Media, voice, participation & advanced settings'}
            </Button>
          </div>
          {advanced && (
            <div className="flex flex-col gap-4">
              <AbilitiesPanel
                value={form.abilities}
                disabled={false}
                onChange={(update) => setForm((current) => ({ ...current, abilities: update(current.abilities) }))}
              />
              <div className="flex flex-col gap-1">
                <Switch
                  id="brivet-creator-unwoke"
                  size="sm"
                  isSelected={!form.woke}
                  onValueChange={(unwoke) => edit({ woke: !unwoke })}
                >
                  Unwoke (not self aware)
                </Switch>
                <p className="text-xs text-default-500">
                  Unwoke excludes behavior guidance. Your base instructions stay included.
                </p>
              </div>
              <Group title="Usage limits">
                <UsageLimitFields
                  limits={form.limits}
                  labels={CREATOR_LIMIT_LABELS}
                  disabled={false}
                  onChange={(key, value) =>
                    setForm((current) => ({ ...current, limits: { ...current.limits, [key]: value } }))
                  }
                />
                <p className="text-xs text-default-500">
                  Blank means unlimited; 0 blocks that use. Any collected local usage rules are retained.
                </p>
              </Group>
              <Textarea
                id="brivet-creator-fallbacks"
                label="Fallback Soul models, one per line"
                labelPlacement="outside"
                minRows={2}
                value={form.fallbackText}
                onValueChange={(fallbackText) => edit({ fallbackText, fallbackEdited: true })}
              />
              <div className="grid grid-cols-1 gap-4 sm:grid-cols-2">
                <Input
                  id="brivet-creator-timeout"
                  type="number"
                  label="Model timeout (milliseconds)"
                  labelPlacement="outside"
                  placeholder="45000"
                  min={1_000}
                  max={180_000}
                  step={1_000}
                  value={form.timeout}
                  onValueChange={(timeout) => edit({ timeout })}
                />
                <Select
                  id="brivet-creator-recovery"
                  label="Error recovery"
                  labelPlacement="outside"
                  selectedKeys={[form.errorStrategy]}
                  disallowEmptySelection
                  onSelectionChange={(keys) => {
                    const errorStrategy = singleKey(keys);
                    if (errorStrategy !== undefined) edit({ errorStrategy });
                  }}
                >
                  {ERROR_STRATEGY_OPTIONS.map((option) => (
                    <SelectItem key={option.value}>{RECOVERY_LABELS[option.value] ?? option.label}</SelectItem>
                  ))}
                </Select>
              </div>
            </div>
          )}
          {(errors.length > 0 || failure) && (
            <ul id="brivet-creator-errors" role="alert" className="flex flex-col gap-1 text-sm text-danger">
              {[...errors, ...(failure ? [failure] : [])].map((sentence) => (
                <li key={sentence}>{sentence}</li>
              ))}
            </ul>
          )}
        </ModalBody>
        <ModalFooter className="flex flex-wrap items-center justify-between gap-3">
          <p className="text-xs text-default-500">You can choose an avatar and edit these settings after creation.</p>
          <div className="flex gap-2">
            <Button variant="flat" isDisabled={creating} onPress={onClose}>
              Cancel
            </Button>
            <Button
              id="brivet-creator-create"
              color="primary"
              isDisabled={!ready}
              isLoading={creating}
              onPress={() => void create()}
            >
              {creating ? 'Creating…' : 'Create brivet'}
            </Button>
          </div>
        </ModalFooter>
      </ModalContent>
    </Modal>
  );
}
