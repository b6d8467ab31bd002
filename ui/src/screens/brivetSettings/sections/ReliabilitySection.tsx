import { Button, Input, Select, SelectItem } from '@heroui/react';
import { useState } from 'react';
import { LuArrowDown, LuArrowUp } from 'react-icons/lu';
import { chatScope } from '../../../areas/data/workspace/scope';
import type { BrivetConfiguration, WorkspaceSnapshot } from '../../../areas/data/workspace/types';
import { SettingsCard } from '../profile/SettingsCard';
import { useBrivetAutosave } from '../profile/useBrivetAutosave';
import {
  ERROR_STRATEGY_OPTIONS,
  MAX_FALLBACK_MODELS,
  TIMEOUT_REFUSAL,
  TIMEOUT_STATUS,
  movedFallback,
  reliabilityChanges,
  reliabilityOf,
  timeoutMilliseconds,
  withFallback,
  type ReliabilityDraft,
} from '../../../areas/behaviour/brivet/sections/reliability';
import { ReportingControls } from './ReportingControls';
import { RuntimeEventsList } from './RuntimeEventsList';

export interface ReliabilitySectionProps {
  brivet: BrivetConfiguration;
  snapshot: WorkspaceSnapshot;
  canManage: boolean;
}

/** Fallback models, the time per attempt, error handling and the reporting line. */
export function ReliabilitySection({ brivet, snapshot, canManage }: ReliabilitySectionProps) {
  const { draft, edit, autosave } = useBrivetAutosave<ReliabilityDraft>({
    brivetId: brivet.id,
    saved: reliabilityOf(brivet),
    canManage,
    changes: reliabilityChanges,
  });
  const [candidate, setCandidate] = useState('');
  const disabled = !canManage;
  const timeoutInvalid = timeoutMilliseconds(draft.timeout) === undefined;
  const setFallbacks = (fallbackModels: string[]) => edit((current) => ({ ...current, fallbackModels }));
  const full = draft.fallbackModels.length >= MAX_FALLBACK_MODELS;
  return (
    <SettingsCard
      id="brivet-reliability"
      title="Reliability & reporting"
      description={`Brivet tries ${brivet.soul} first, then your fallback models in order. If those routes are unavailable, it can use another configured text model. Local-only selections keep automatic retries on this device.`}
      autosave={autosave}
      statusText={canManage && timeoutInvalid ? TIMEOUT_STATUS : undefined}
    >
      <div className="flex flex-col gap-2">
        <h3 className="text-sm font-medium text-foreground">Fallback model priority</h3>
        {draft.fallbackModels.length === 0 ? (
          <p className="text-sm text-default-500">No fallback models yet.</p>
        ) : (
          <ol id="brivet-fallback-models" className="flex flex-col gap-1">
            {draft.fallbackModels.map((model, index) => (
              <li key={model} className="flex items-center gap-2 rounded-lg bg-default-100 px-3 py-1.5 text-sm">
                <span className="w-5 text-default-500 tabular-nums">{index + 1}.</span>
                <span className="min-w-0 flex-1 truncate font-mono text-xs">{model}</span>
                <Button
                  isIconOnly
                  size="sm"
                  variant="light"
                  aria-label={`Move ${model} up`}
                  isDisabled={disabled || index === 0}
                  onPress={() => setFallbacks(movedFallback(draft.fallbackModels, index, -1))}
                >
                  <LuArrowUp aria-hidden className="size-4" />
                </Button>
                <Button
                  isIconOnly
                  size="sm"
                  variant="light"
                  aria-label={`Move ${model} down`}
                  isDisabled={disabled || index === draft.fallbackModels.length - 1}
                  onPress={() => setFallbacks(movedFallback(draft.fallbackModels, index, 1))}
                >
                  <LuArrowDown aria-hidden className="size-4" />
                </Button>
                <Button
                  size="sm"
                  variant="light"
                  color="danger"
                  isDisabled={disabled}
                  onPress={() => setFallbacks(draft.fallbackModels.filter((id) => id !== model))}
                >
                  Remove
                </Button>
              </li>
            ))}
          </ol>
        )}
        <form
          className="flex items-end gap-2"
          onSubmit={(event) => {
            event.preventDefault();
            setFallbacks(withFallback(draft.fallbackModels, candidate, brivet.soul));
            setCandidate('');
          }}
        >
          <Input
            id="brivet-fallback-candidate"
            label="Add a fallback model"
            labelPlacement="outside"
            placeholder="provider/model-id"
            className="max-w-md"
            value={candidate}
            isDisabled={disabled || full}
            onValueChange={setCandidate}
          />
          <Button type="submit" variant="flat" isDisabled={disabled || full || candidate.trim() === ''}>
            Add
          </Button>
        </form>
        <p className="text-xs text-default-500">
          Fallbacks use their saved provider setup and the same usage limits. Cancellation, credit and authentication
          errors do not automatically retry another model.
        </p>
      </div>
      <div className="grid grid-cols-1 gap-4 sm:grid-cols-2">
        <Input
          id="brivet-model-timeout"
          type="number"
          label="Seconds per model attempt"
          labelPlacement="outside"
          min={1}
          max={180}
          value={draft.timeout}
          isDisabled={disabled}
          isInvalid={timeoutInvalid}
          errorMessage={timeoutInvalid ? TIMEOUT_REFUSAL : undefined}
          onValueChange={(timeout) => edit((current) => ({ ...current, timeout }), 500)}
        />
        <Select
          id="brivet-error-strategy"
          label="Error handling"
          labelPlacement="outside"
          selectedKeys={[draft.errorStrategy]}
          disallowEmptySelection
          isDisabled={disabled}
          onSelectionChange={(keys) => {
            const chosen = [...keys][0];
            if (typeof chosen === 'string') edit((current) => ({ ...current, errorStrategy: chosen }));
          }}
        >
          {ERROR_STRATEGY_OPTIONS.map((option) => (
            <SelectItem key={option.value}>{option.label}</SelectItem>
          ))}
        </Select>
      </div>
      <p className="text-xs text-default-500">
        Managers can intervene under their own names in the original DM. Self recovery uses the first enabled coding
        tool and shows its request and result in the conversation. Recovery follows saved behavior and usage limits.
      </p>
      <ReportingControls brivet={brivet} snapshot={snapshot} canManage={canManage} />
      <RuntimeEventsList brivetId={brivet.id} scope={chatScope(snapshot)} />
    </SettingsCard>
  );
}
