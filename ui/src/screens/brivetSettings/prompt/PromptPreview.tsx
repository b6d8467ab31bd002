import type { ReactNode } from 'react';
import {
  codingToolBindings,
  codingToolInstructions,
  loadCodingToolModels,
  type CodingToolModel,
} from '../../../areas/behaviour/coding/codingToolModels';
import { useLoad } from '../../../kit/load/useLoad';
import { chatScope } from '../../../areas/data/workspace/scope';
import type { BrivetConfiguration, DerivedWorkspaceSnapshot } from '../../../areas/data/workspace/types';
import { useWorkspaceValue } from '../../../areas/data/workspace/useWorkspace';
import { PromptMarkdown, PromptPartHeading, PromptText } from './PromptPartHeading';
import { fullPrompt, promptParts } from './promptParts';
import { RuntimeInstructionsSection, type RuntimeEditor } from './RuntimeInstructionsSection';

export interface PromptPreviewProps {
  id: string;
  brivet: BrivetConfiguration;
  baseActions?: ReactNode;
  runtimeEditor?: RuntimeEditor;
  behaviorActions?: ReactNode;
  behaviorControls?: ReactNode;
}

/** The tool text; a saved tools list that no longer passes the checks shows its sentence instead. */
function toolInstructions(brivet: BrivetConfiguration, models: CodingToolModel[]): string {
  try {
    return codingToolInstructions(codingToolBindings(brivet, models));
  } catch (error) {
    return error instanceof Error ? error.message : String(error);
  }
}

const workspaceScope = (snapshot: DerivedWorkspaceSnapshot | undefined) => snapshot && chatScope(snapshot);

/** The parts of a Brivet's system prompt exactly as they are sent, and which of them are. */
export function PromptPreview({
  id,
  brivet,
  baseActions,
  runtimeEditor,
  behaviorActions,
  behaviorControls,
}: PromptPreviewProps) {
  // The models the Brivet's tools offer where it works: installed locally, or on its SSH host.
  const scope = useWorkspaceValue(workspaceScope);
  const toolModels = useLoad(['coding-tool-models', brivet.id, scope], () => loadCodingToolModels(scope, brivet.id));
  const toolText = toolInstructions(brivet, toolModels.value ?? []);
  const parts = promptParts(brivet, toolText);
  const prompt = fullPrompt(parts);
  return (
    <div id={id} className="flex flex-col divide-y divide-divider">
      <div className="flex flex-col gap-3 pb-5">
        <PromptPartHeading
          title="Base instructions"
          status={parts.base === '' ? 'Empty' : 'Included'}
          included={parts.base !== ''}
        >
          {baseActions}
        </PromptPartHeading>
        <p className="text-sm text-default-500">
          Your editable instructions, including the starting prompt. Included even when Unwoke is on.
        </p>
        <PromptMarkdown text={parts.base} empty="No base instructions entered." />
      </div>
      <div className="py-5">
        <RuntimeInstructionsSection id={id} brivet={brivet} {...(runtimeEditor ? { editor: runtimeEditor } : {})} />
      </div>
      <div className="flex flex-col gap-3 py-5">
        <PromptPartHeading
          title="Tool instructions"
          status={parts.toolsIncluded ? 'Included in runtime' : 'Not sent'}
          included={parts.toolsIncluded}
        />
        <p className="text-sm text-default-500">
          Instructions for using enabled tools, their models and access levels are filled into the runtime prompt for
          each turn. They are separate from base instructions and behavior guidance.
        </p>
        {!parts.toolsIncluded && (
          <p className="text-xs text-default-500">
            Enable runtime instructions and include {'{{toolInstructions}}'} in the runtime template to send this
            component.
          </p>
        )}
        <details id={`${id}-tool-instructions`} className="rounded-xl border border-divider px-4 py-3">
          <summary className="cursor-pointer text-sm font-medium text-foreground outline-none focus-visible:ring-2 focus-visible:ring-focus">
            View tool instructions
          </summary>
          <div className="mt-3 flex flex-col gap-2">
            {toolModels.status === 'failed' && (
              <p role="alert" className="text-xs text-danger-600 dark:text-danger-400">
                Could not load tool models: {toolModels.error}
              </p>
            )}
            <PromptText text={parts.toolText} empty="No coding tools are enabled." />
          </div>
        </details>
      </div>
      <div className="flex flex-col gap-3 py-5">
        <PromptPartHeading
          title="Behavior guidance"
          status={parts.behaviorIncluded ? 'Included' : 'Not sent'}
          included={parts.behaviorIncluded}
        >
          {behaviorActions}
        </PromptPartHeading>
        {behaviorControls ?? (
          <p className="text-sm text-default-500">
            Generated from the behavior tree and Brivet capabilities.{' '}
            {parts.behaviorIncluded
              ? 'Added after the base instructions.'
              : 'Excluded while Unwoke is on; your saved behavior is preserved.'}
          </p>
        )}
        {parts.behaviorIncluded ? (
          <PromptText text={parts.behavior} empty="No behavior guidance configured." />
        ) : (
          <details className="rounded-xl border border-divider px-4 py-3">
            <summary className="cursor-pointer text-sm font-medium text-foreground">
              View saved behavior guidance
            </summary>
            <div className="mt-3">
              <PromptText text={parts.behavior} empty="No behavior guidance configured." />
            </div>
          </details>
        )}
      </div>
      <details className="pt-5">
        <summary className="cursor-pointer text-sm font-semibold text-foreground outline-none focus-visible:ring-2 focus-visible:ring-focus">
          View Full Prompt
        </summary>
        <div className="mt-3 flex flex-col gap-2">
          <p className="text-sm text-default-500">
            Included instructions in sending order. Values in double braces are filled in for each conversation and
            message.
          </p>
          <PromptText text={prompt} empty="No instructions included." />
        </div>
      </details>
    </div>
  );
}
