import { Button, Input, Select, SelectItem, Textarea } from '@heroui/react';
import { runtimeOf, type UsageDraft, type UsageRuntime } from './usageCardDraft';
import { exampleFor, isExampleSource } from './usageExamples';

const RUNTIMES: readonly { key: UsageRuntime; label: string }[] = [
  { key: 'node', label: 'Node.js' },
  { key: 'python', label: 'Python' },
  { key: 'custom', label: 'Other executable' },
];

export interface UsageScriptEditorProps {
  draft: UsageDraft;
  disabled: boolean;
  onRuntime: (runtime: UsageRuntime) => void;
  onField: (field: 'executable' | 'source' | 'args' | 'timeout', text: string) => void;
}

/** The script's runtime, source, arguments and time limit. */
export function UsageScriptEditor({ draft, disabled, onRuntime, onField }: UsageScriptEditorProps) {
  const runtime = runtimeOf(draft.executable);
  return (
    <div
      id="brivet-usage-script-editor"
      className="flex flex-col gap-3 rounded-xl bg-default-50 p-4 dark:bg-default-100/40"
    >
      <div className="grid grid-cols-1 gap-3 sm:grid-cols-2">
        <Select
          label="Runtime"
          labelPlacement="outside"
          selectedKeys={[runtime]}
          isDisabled={disabled}
          disallowEmptySelection
          onSelectionChange={(keys) => {
            const chosen = [...keys][0];
            if (typeof chosen === 'string') onRuntime(chosen as UsageRuntime);
          }}
        >
          {RUNTIMES.map((item) => (
            <SelectItem key={item.key}>{item.label}</SelectItem>
          ))}
        </Select>
        <Input
          id="brivet-usage-script-timeout"
          type="number"
          label="Timeout · milliseconds"
          labelPlacement="outside"
          min={100}
          max={30_000}
          step={100}
          value={draft.timeout}
          isDisabled={disabled}
          onValueChange={(text) => onField('timeout', text)}
        />
      </div>
      {runtime === 'custom' && (
        <Input
          id="brivet-usage-script-executable"
          label="Executable name or absolute path"
          labelPlacement="outside"
          placeholder="ruby or /absolute/path/to/runtime"
          value={draft.executable}
          isDisabled={disabled}
          isInvalid={draft.executable.trim() === ''}
          onValueChange={(text) => onField('executable', text)}
        />
      )}
      <Textarea
        id="brivet-usage-rule"
        label="Script source"
        labelPlacement="outside"
        minRows={10}
        maxLength={65_536}
        spellCheck="false"
        classNames={{ input: 'font-mono text-xs' }}
        value={draft.source}
        isDisabled={disabled}
        isInvalid={draft.source.trim() === ''}
        onValueChange={(text) => onField('source', text)}
      />
      <Input
        id="brivet-usage-script-args"
        label="Runtime arguments · JSON array"
        labelPlacement="outside"
        placeholder='["--some-flag"]'
        value={draft.args}
        isDisabled={disabled}
        onValueChange={(text) => onField('args', text)}
      />
      <p className="text-xs text-default-500">
        Runs locally with your account’s permissions. The runtime must be installed. Scripts receive JSON on stdin and
        must return one JSON object on stdout. Send diagnostics to stderr. Inherited API keys are excluded; scripts can
        still access local files and the network.
      </p>
    </div>
  );
}

export interface UsageScriptHelpProps {
  draft: UsageDraft;
  disabled: boolean;
  onUseExample: () => void;
}

const CONTEXT_FIELDS: readonly [string, string][] = [
  ['ctx.action', 'model or cli'],
  ['ctx.target', 'model ID or CLI'],
  ['ctx.brivetId', 'this Brivet'],
  ['ctx.channelId', 'the conversation'],
  ['ctx.conversationKind', 'channel, dm or group-dm'],
  ['ctx.eventType', 'the chat event type'],
  ['ctx.inputTokens', 'estimated input'],
  ['ctx.maxOutputTokens', 'requested output allowance'],
  ['ctx.now', 'captured Unix seconds'],
  ['ctx.usage', 'tokens, tokensHour, events, eventsHour, cliRunsHour'],
];

/** What a script receives and returns, with the example for the current runtime. */
export function UsageScriptHelp({ draft, disabled, onUseExample }: UsageScriptHelpProps) {
  const example = exampleFor(draft.executable);
  const canUseExample = draft.source.trim() === '' || isExampleSource(draft.source);
  return (
    <details id="brivet-usage-rule-help" className="group rounded-xl border border-divider px-4 py-3 text-sm">
      <summary className="cursor-pointer font-medium text-foreground outline-none focus-visible:ring-2 focus-visible:ring-focus">
        Script inputs and examples
      </summary>
      <div className="mt-3 flex flex-col gap-2 text-default-600">
        <p>
          Return <code>{'{"allow": true}'}</code> or <code>{'{"allow": false, "reason": "Why"}'}</code>. Add{' '}
          <code>maxOutputTokens</code> to lower the output allowance. Timeouts, nonzero exits, invalid JSON, and output
          above 64 KiB block the request. Numeric usage limits still apply.
        </p>
        <p>
          <code>ctx.event</code> holds the complete chat event (with type, message, conversation, chainId and depth) or,
          for work without a chat event, a request event.
        </p>
        <ul className="grid grid-cols-1 gap-x-6 gap-y-1 sm:grid-cols-2">
          {CONTEXT_FIELDS.map(([field, meaning]) => (
            <li key={field}>
              <code>{field}</code>: {meaning}
            </li>
          ))}
        </ul>
        <p>Your script should compute its decision from this input for repeatable behavior.</p>
        <pre className="overflow-x-auto rounded-lg bg-default-100 p-3 font-mono text-xs text-foreground">{example}</pre>
        <div>
          <Button size="sm" variant="flat" isDisabled={disabled || !canUseExample} onPress={onUseExample}>
            Use example script
          </Button>
        </div>
      </div>
    </details>
  );
}
