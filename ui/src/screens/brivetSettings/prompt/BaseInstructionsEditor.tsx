import { Button, Textarea } from '@heroui/react';
import { useRef } from 'react';
import { LuArrowLeft } from 'react-icons/lu';
import { characterCount, firstCharacters } from '../../../kit/text';
import type { BrivetConfiguration } from '../../../areas/data/workspace/types';
import { SYSTEM_PROMPT_CHARACTERS } from '../../../areas/behaviour/brivet/settingsValidation';
import { SaveStatus } from '../profile/SettingsCard';
import { useBrivetAutosave } from '../profile/useBrivetAutosave';
import { applyToolbarCommand, TOOLBAR_COMMANDS, type ToolbarCommand } from './markdownToolbar';
import { PromptPreview } from './PromptPreview';

export interface BaseInstructionsEditorProps {
  brivet: BrivetConfiguration;
  canManage: boolean;
  /** Closes the editor; called only once the pending save has succeeded. */
  onClose: () => void;
  onOpenWorkflow: () => void;
}

/** The full page where a manager edits a Brivet's base instructions, beside a preview of the draft. */
export function BaseInstructionsEditor({ brivet, canManage, onClose, onOpenWorkflow }: BaseInstructionsEditorProps) {
  const area = useRef<HTMLTextAreaElement>(null);
  const { draft, edit, autosave } = useBrivetAutosave({
    brivetId: brivet.id,
    saved: brivet.systemPrompt,
    canManage,
    changes: (systemPrompt) => ({ systemPrompt }),
  });
  const runCommand = (command: ToolbarCommand) => {
    const element = area.current;
    const selection = {
      text: draft,
      start: element?.selectionStart ?? draft.length,
      end: element?.selectionEnd ?? draft.length,
    };
    const next = applyToolbarCommand(selection, command);
    if (next.text !== firstCharacters(next.text, SYSTEM_PROMPT_CHARACTERS)) return;
    edit(next.text, 500);
    requestAnimationFrame(() => {
      element?.focus();
      element?.setSelectionRange(next.start, next.end);
    });
  };
  const leaveAfterSave = async (leave: () => void) => {
    if (await autosave.flush()) leave();
  };
  return (
    <section
      id="brivet-base-instructions"
      aria-labelledby="brivet-base-instructions-title"
      className="flex flex-col gap-4 px-8 py-6"
    >
      <div className="flex flex-wrap items-center justify-between gap-3">
        <Button
          size="sm"
          variant="light"
          startContent={<LuArrowLeft aria-hidden className="size-4" />}
          className="-ml-2 text-default-600"
          onPress={() => void leaveAfterSave(onClose)}
        >
          Back to {brivet.displayName}
        </Button>
        <SaveStatus id="brivet-base-instructions-status" autosave={autosave} />
      </div>
      <div>
        <h1 id="brivet-base-instructions-title" className="text-xl font-semibold text-foreground">
          Base instructions
        </h1>
        <p className="mt-1 text-sm text-default-500">
          Edit the magenta base section. Unwoke keeps these instructions and disables the cyan behavior section.
        </p>
      </div>
      <div className="grid grid-cols-1 gap-6 xl:grid-cols-2">
        <div className="flex flex-col gap-2">
          <div role="toolbar" aria-label="Formatting" className="flex flex-wrap gap-1">
            {TOOLBAR_COMMANDS.map((item) => (
              <Button
                key={item.command}
                size="sm"
                variant="flat"
                isDisabled={!canManage}
                onPress={() => runCommand(item.command)}
              >
                {item.label}
              </Button>
            ))}
          </div>
          <Textarea
            ref={area}
            id="brivet-base-instructions-text"
            aria-label="Base instructions"
            minRows={24}
            maxRows={60}
            placeholder={'# Role\nDescribe this Brivet’s role and priorities…'}
            classNames={{ input: 'font-mono text-sm' }}
            value={draft}
            isDisabled={!canManage}
            // Typing and pasting stop at the limit: a longer text could never be saved.
            onValueChange={(text) => edit(firstCharacters(text, SYSTEM_PROMPT_CHARACTERS), 500)}
            description={`${characterCount(draft).toLocaleString()} / ${SYSTEM_PROMPT_CHARACTERS.toLocaleString()} characters`}
          />
        </div>
        <div className="flex flex-col gap-3">
          <h2 className="text-base font-semibold text-foreground">System prompt preview</h2>
          <PromptPreview
            id="brivet-base-instructions-preview"
            brivet={{ ...brivet, systemPrompt: draft }}
            behaviorActions={
              <Button size="sm" variant="flat" onPress={() => void leaveAfterSave(onOpenWorkflow)}>
                Edit behavior tree
              </Button>
            }
          />
        </div>
      </div>
    </section>
  );
}
