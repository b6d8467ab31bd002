import { Button, Switch, Textarea } from '@heroui/react';
import type { ReactNode } from 'react';
import {
  DEFAULT_RUNTIME_PROMPT,
  RUNTIME_PROMPT_MAX_LENGTH,
  RUNTIME_PROMPT_PLACEHOLDERS,
} from '../../../areas/behaviour/engine/defaultRuntimePrompt';
import { usePersistedState } from '../../../kit/usePersistedState';
import { useAutosave } from '../../../kit/useAutosave';
import type { BrivetConfiguration } from '../../../areas/data/workspace/types';
import { SaveStatus } from '../profile/SettingsCard';
import { useBrivetAutosave } from '../profile/useBrivetAutosave';
import { PromptPartHeading, PromptText } from './PromptPartHeading';
import {
  DEFAULT_RUNTIME_DRAFT,
  runtimePromptSetting,
  savedRuntimeDraft,
  typedRuntimeDraft,
  type RuntimeDraft,
} from './promptParts';

export interface RuntimeEditor {
  draftKey: string;
  canManage: boolean;
  onSave: (settings: Record<string, unknown>) => Promise<unknown>;
}

export interface RuntimeInstructionsSectionProps {
  id: string;
  brivet: BrivetConfiguration;
  editor?: RuntimeEditor;
}

/** The runtime template: whether it is sent, what it says, and its editor for managers. */
export function RuntimeInstructionsSection({ id, brivet, editor }: RuntimeInstructionsSectionProps) {
  const disabled = brivet.runtimeInstructionsDisabled === true;
  const saved = savedRuntimeDraft(brivet);
  return (
    <div id={`${id}-runtime`} className="flex flex-col gap-3">
      <PromptPartHeading
        title="Runtime instructions"
        status={disabled ? 'Not sent' : 'Included'}
        included={!disabled}
      />
      <p className="text-sm text-default-500">
        Added for each conversation. The template includes identity, events, tools and reply guidance; values in double
        braces are filled in for each message.
      </p>
      {editor && <RuntimeSwitch brivet={brivet} editor={editor} id={id} />}
      {editor?.canManage ? (
        <RuntimeEditorBody id={id} brivet={brivet} editor={editor} saved={saved} />
      ) : (
        <RuntimeTemplateView saved={saved} />
      )}
    </div>
  );
}

function RuntimeTemplateView({ saved, children }: { saved: RuntimeDraft; children?: ReactNode }) {
  return (
    <details className="rounded-xl border border-divider px-4 py-3">
      <summary className="cursor-pointer text-sm font-medium text-foreground outline-none focus-visible:ring-2 focus-visible:ring-focus">
        {saved.useDefault ? 'View default runtime template' : 'View saved runtime template'}
      </summary>
      <div className="mt-3 flex flex-col gap-3">
        <PromptText text={saved.prompt} empty="No runtime instructions entered." />
        {children}
      </div>
    </details>
  );
}

function RuntimeSwitch({ id, brivet, editor }: { id: string; brivet: BrivetConfiguration; editor: RuntimeEditor }) {
  const { draft, edit, autosave } = useBrivetAutosave({
    brivetId: brivet.id,
    saved: brivet.runtimeInstructionsDisabled === true,
    canManage: editor.canManage,
    changes: (runtimeInstructionsDisabled) => ({ runtimeInstructionsDisabled }),
    save: (runtimeInstructionsDisabled) => editor.onSave({ runtimeInstructionsDisabled }),
  });
  return (
    <div className="flex flex-wrap items-start justify-between gap-3">
      <div className="flex flex-col gap-1">
        <Switch
          id={`${id}-runtime-off`}
          size="sm"
          isSelected={draft}
          isDisabled={!editor.canManage}
          onValueChange={(value) => edit(value)}
        >
          Turn off runtime instructions
        </Switch>
        <p className="text-xs text-default-500">Your saved template and base instructions are preserved.</p>
      </div>
      <SaveStatus id={`${id}-runtime-off-save-status`} autosave={autosave} />
    </div>
  );
}

interface RuntimeEditorBodyProps {
  id: string;
  brivet: BrivetConfiguration;
  editor: RuntimeEditor;
  saved: RuntimeDraft;
}

function RuntimeEditorBody({ id, brivet, editor, saved }: RuntimeEditorBodyProps) {
  const [editing, setEditing] = usePersistedState(`${editor.draftKey}:editing`, false);
  const [draft, setDraft] = usePersistedState<RuntimeDraft>(`${editor.draftKey}:draft`, saved);
  const autosave = useAutosave({
    value: runtimePromptSetting(draft),
    savedValue: { runtimePrompt: brivet.runtimePrompt ?? null },
    enabled: editing,
    delayMs: 500,
    save: editor.onSave,
  });
  if (!editing) {
    return (
      <RuntimeTemplateView saved={saved}>
        <div>
          <Button
            size="sm"
            variant="flat"
            onPress={() => {
              setDraft(saved);
              setEditing(true);
            }}
          >
            Edit runtime instructions
          </Button>
        </div>
      </RuntimeTemplateView>
    );
  }
  return (
    <div className="flex flex-col gap-3 rounded-xl border border-divider p-4">
      <div className="flex items-start justify-between gap-3">
        <h4 className="text-sm font-medium text-foreground">Runtime prompt template</h4>
        <SaveStatus id={`${id}-runtime-save-status`} autosave={autosave} />
      </div>
      <Textarea
        id={`${id}-runtime-template`}
        aria-label="Runtime prompt template"
        minRows={12}
        maxRows={24}
        maxLength={RUNTIME_PROMPT_MAX_LENGTH}
        spellCheck="false"
        classNames={{ input: 'font-mono text-xs' }}
        value={draft.useDefault ? DEFAULT_RUNTIME_PROMPT : draft.prompt}
        onValueChange={(text) => setDraft(typedRuntimeDraft(text))}
      />
      <details className="text-sm">
        <summary className="cursor-pointer font-medium text-foreground">Available template values</summary>
        <dl className="mt-2 grid grid-cols-1 gap-x-4 gap-y-1 sm:grid-cols-[auto_1fr]">
          {RUNTIME_PROMPT_PLACEHOLDERS.map((placeholder) => (
            <div key={placeholder.name} className="contents">
              <dt className="font-mono text-xs text-primary">{`{{${placeholder.name}}}`}</dt>
              <dd className="text-xs text-default-500">{placeholder.description}</dd>
            </div>
          ))}
        </dl>
      </details>
      <div className="flex gap-2">
        <Button size="sm" variant="flat" onPress={() => setDraft(DEFAULT_RUNTIME_DRAFT)}>
          Restore default
        </Button>
        <Button
          size="sm"
          color="primary"
          onPress={() => {
            void autosave.flush().then((saved) => saved && setEditing(false));
          }}
        >
          Done
        </Button>
      </div>
    </div>
  );
}
