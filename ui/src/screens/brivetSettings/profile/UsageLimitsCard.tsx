import { Button, Switch, Textarea } from '@heroui/react';
import { useState } from 'react';
import { useSettingDraft } from '../../../kit/useSettingDraft';
import { queueBrivetSettingsSave } from '../../../areas/behaviour/brivet/brivetSettingsQueue';
import { useAutosave } from '../../../kit/useAutosave';
import { isHierarchicalManager } from '../../../areas/data/workspace/rules';
import { chatScope } from '../../../areas/data/workspace/scope';
import type { BrivetConfiguration, WorkspaceSnapshot } from '../../../areas/data/workspace/types';
import { UsageCounterList } from '../../../areas/data/usage/card/UsageCounterList';
import { UsageLimitFields } from '../../../areas/data/usage/card/UsageLimitFields';
import { UsageScriptEditor, UsageScriptHelp } from '../../../areas/data/usage/card/UsageScriptEditor';
import {
  buildUsagePolicy,
  comparableSavedPolicy,
  usageDraftOf,
  withRuntime,
  type UsageDraft,
} from '../../../areas/data/usage/card/usageCardDraft';
import { exampleFor } from '../../../areas/data/usage/card/usageExamples';
import { useUsageCounters } from '../../../areas/data/usage/card/useUsageCounters';

export interface UsageLimitsCardProps {
  brivet: BrivetConfiguration;
  snapshot: WorkspaceSnapshot;
  onSaved?: () => void;
}

/** A Brivet's usage limits, usage script or legacy rule, and its live counters. */
export function UsageLimitsCard({ brivet, snapshot, onSaved }: UsageLimitsCardProps) {
  const canEdit = isHierarchicalManager(snapshot.orgChart, snapshot.me.id, brivet.id);
  const disabled = !canEdit;
  const [saving, setSaving] = useState(false);
  const [delayMs, setDelayMs] = useState(0);
  const [draft, setDraft] = useSettingDraft<UsageDraft>(usageDraftOf(brivet.usagePolicy), saving);
  const built = buildUsagePolicy(draft);
  const localError = built.error ?? '';
  const counters = useUsageCounters(chatScope(snapshot), brivet.id);

  const autosave = useAutosave({
    value: built.value ?? {},
    savedValue: comparableSavedPolicy(brivet.usagePolicy),
    enabled: canEdit && localError === '',
    delayMs,
    save: async (usagePolicy) => {
      setSaving(true);
      try {
        await queueBrivetSettingsSave(brivet.id, { usagePolicy });
        onSaved?.();
      } finally {
        setSaving(false);
      }
    },
  });

  const edit = (update: (current: UsageDraft) => UsageDraft, delay: number) => {
    setDelayMs(delay);
    setDraft(update);
  };
  const alert = localError || autosave.error;

  return (
    <section
      id="brivet-usage"
      aria-labelledby="brivet-usage-title"
      className="flex flex-col gap-4 rounded-large border border-divider bg-content1 p-5"
    >
      <header className="flex flex-wrap items-start justify-between gap-3">
        <div className="min-w-0 flex-1">
          <h2 id="brivet-usage-title" className="text-base font-semibold text-foreground">
            Usage limits &amp; local rules
          </h2>
          <p className="mt-1 text-sm text-default-500">
            Limits apply across all channels and DMs on this device, including silent evaluations. Blank means
            unlimited; 0 blocks that use. Hourly limits use a rolling 60-minute window.
          </p>
        </div>
        <p
          id="brivet-usage-save-status"
          role="status"
          className={`text-xs font-medium ${alert ? 'text-danger' : 'text-default-500'}`}
        >
          {localError ? 'Fix the highlighted settings to save changes.' : autosave.status}
        </p>
      </header>

      {counters.summary && <UsageCounterList summary={counters.summary} />}
      {counters.error && (
        <p id="brivet-usage-read-error" role="status" className="text-sm text-danger">
          {counters.error}
        </p>
      )}

      <form id="brivet-usage-form" className="flex flex-col gap-4" onSubmit={(event) => event.preventDefault()}>
        <UsageLimitFields
          limits={draft.limits}
          disabled={disabled}
          onChange={(key, text) => edit((current) => ({ ...current, limits: { ...current.limits, [key]: text } }), 500)}
        />
        <p className="text-xs text-default-500">
          Token budgets include input and output. Before each request, the runtime reserves the UTF-8 input bytes plus a
          2,048-token protocol allowance and up to 4,096 output tokens. Reported provider totals replace that
          reservation; missing totals keep it charged. Totals begin when local usage tracking starts and survive
          restarts. Older usage is excluded.
        </p>
        <p className="text-xs text-default-500">
          CLI runs cannot currently be token-metered. Any configured token budget blocks this Brivet’s workflow CLI
          runs. The workspace code panel and human-triggered avatar and voice previews are separate from Brivet model
          usage. The appointed Chief of staff uses the same gates as every Brivet.
        </p>

        <Switch
          id="brivet-usage-script-enabled"
          isSelected={draft.scriptEnabled}
          isDisabled={disabled}
          onValueChange={(scriptEnabled) => edit((current) => ({ ...current, scriptEnabled }), 0)}
        >
          Run a local usage script
        </Switch>
        {draft.scriptEnabled && (
          <UsageScriptEditor
            draft={draft}
            disabled={disabled}
            onRuntime={(runtime) => edit((current) => withRuntime(current, runtime), 0)}
            onField={(field, text) =>
              edit((current) => ({ ...current, [field]: text }), field === 'source' ? 700 : 500)
            }
          />
        )}
        <UsageScriptHelp
          draft={draft}
          disabled={disabled}
          onUseExample={() =>
            edit((current) => ({ ...current, scriptEnabled: true, source: exampleFor(current.executable) }), 0)
          }
        />

        {draft.rule.trim() !== '' && (
          <div
            id="brivet-usage-legacy-rule"
            className="flex flex-col gap-2 rounded-xl border border-warning-200 bg-warning-50 p-4 dark:border-warning-400/30 dark:bg-warning-400/10"
          >
            <h3 className="text-sm font-semibold text-foreground">Existing legacy rule</h3>
            <p className="text-xs text-default-600">
              {draft.scriptEnabled
                ? 'The usage script replaces this legacy rule once it is saved.'
                : 'This saved legacy rule stays active until you replace it with a usage script or remove it.'}
            </p>
            <Textarea
              id="brivet-usage-legacy-rule-text"
              aria-label="Legacy rule"
              minRows={3}
              spellCheck="false"
              classNames={{ input: 'font-mono text-xs' }}
              value={draft.rule}
              isDisabled={disabled}
              onValueChange={(rule) => edit((current) => ({ ...current, rule }), 500)}
            />
            <div>
              <Button
                size="sm"
                variant="flat"
                color="warning"
                isDisabled={disabled}
                onPress={() => edit((current) => ({ ...current, rule: '' }), 0)}
              >
                Remove legacy rule
              </Button>
            </div>
          </div>
        )}
      </form>

      <p className="text-xs text-default-500">
        Usage gates take precedence over every behavior-tree branch. Saving only these controls preserves the tree and
        works even with a zero budget. Managers can also change the complete usagePolicy by DM while a reply budget
        remains.
      </p>
      {alert && (
        <div
          id="brivet-usage-error"
          role="alert"
          className="flex items-start gap-3 rounded-lg border border-danger-300 bg-danger-50 p-3 text-sm text-danger-700 dark:border-danger-400/40 dark:bg-danger-400/10 dark:text-danger-300"
        >
          <p className="flex-1">{alert}</p>
          {!localError && (
            <Button size="sm" variant="flat" color="danger" onPress={() => void autosave.retry()}>
              Retry
            </Button>
          )}
        </div>
      )}
    </section>
  );
}
