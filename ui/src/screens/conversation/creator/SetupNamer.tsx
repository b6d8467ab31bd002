import { Button, Input, Select, SelectItem, SelectSection } from '@heroui/react';
import { useMemo, useState } from 'react';
import { rolesByDepartment } from '../../../areas/behaviour/brivet/roleCatalog';
import { uniqueHandle } from '../../../areas/data/workspace/mentions';
import type { DerivedWorkspaceSnapshot } from '../../../areas/data/workspace/types';
import { handlesInUse, unusedName } from '../../../areas/behaviour/brivet/nameProposal';
import { SetupButton, useSetupAnswer, type AnswerSender } from './SetupAnswerButton';
import { OpenCreatorButton, useOpenCreator } from './SetupQuestionActions';
import {
  SKIP_QUESTION_MESSAGE,
  confirmationMessage,
  namerDraftOf,
  namerProblem,
  namerSummary,
  withRole,
  type NamerDraft,
} from './setupNamer';

const GENERAL = 'general-assistant';

export interface SetupNamerProps {
  draft: Record<string, unknown>;
  snapshot: DerivedWorkspaceSnapshot;
  modelName: (id: string) => string | undefined;
  send: AnswerSender;
  /** Opens the form with the collected details and the card's edited name and role. */
  onOpenCreator: (edited: NamerDraft) => Promise<void>;
}

/** The proposed-setup card: a name, a role, and the defaults it keeps. */
export function SetupNamer({ draft, snapshot, modelName, send, onOpenCreator }: SetupNamerProps) {
  const [value, setValue] = useState(() => namerDraftOf(draft));
  const [proposed, setProposed] = useState<string[]>(() => [value.name]);
  const [shuffleError, setShuffleError] = useState<string>();
  const confirm = useSetupAnswer(send);
  const skip = useSetupAnswer(send);
  const creator = useOpenCreator(() => onOpenCreator(value));
  const disabled = confirm.busy || skip.busy || confirm.done || skip.done || creator.preparing;
  const handles = useMemo(() => handlesInUse(snapshot), [snapshot]);
  const problem = namerProblem(value, typeof draft.soul === 'string' ? draft.soul : '', snapshot);
  const summary = namerSummary(draft, snapshot, modelName);

  const rename = (name: string) => setValue((current) => ({ ...current, name, handle: uniqueHandle(name, handles) }));
  const shuffle = () => {
    const name = unusedName(snapshot, proposed);
    if (proposed.includes(name) || name.startsWith('Brivet ')) {
      setShuffleError('No unused suggested name is available. Enter a name to continue.');
      return;
    }
    setShuffleError(undefined);
    setProposed((names) => [...names, name]);
    rename(name);
  };

  return (
    <section
      aria-labelledby="setup-namer-title"
      className="flex flex-col gap-3 rounded-large border border-default-200 bg-content1 p-4 shadow-sm"
    >
      <header>
        <h3 id="setup-namer-title" className="text-base font-semibold text-foreground">
          Let’s create a new brivet
        </h3>
        <p className="text-sm text-default-500">Start with this setup, or adjust the name and role.</p>
      </header>
      <div className="flex items-end gap-2">
        <Input
          id="setup-namer-name"
          label="Name"
          labelPlacement="outside"
          value={value.name}
          maxLength={200}
          isDisabled={disabled}
          onValueChange={rename}
          description={`@${value.handle || 'brivet'}`}
        />
        <Button size="md" variant="flat" radius="sm" isDisabled={disabled} onPress={shuffle}>
          Shuffle
        </Button>
      </div>
      {shuffleError && <p className="text-sm text-danger">{shuffleError}</p>}
      <Select
        id="setup-namer-role"
        label="Role"
        labelPlacement="outside"
        selectedKeys={[value.roleId ?? GENERAL]}
        disallowEmptySelection
        isDisabled={disabled}
        onSelectionChange={(keys) => {
          const chosen = [...keys][0];
          if (typeof chosen === 'string')
            setValue((current) => withRole(current, chosen === GENERAL ? null : chosen, draft));
        }}
      >
        {[
          <SelectItem key={GENERAL}>General assistant</SelectItem>,
          ...rolesByDepartment().map((group) => (
            <SelectSection key={group.department} title={group.department}>
              {group.roles.map((role) => (
                <SelectItem key={role.id}>{role.title}</SelectItem>
              ))}
            </SelectSection>
          )),
        ]}
      </Select>
      <p className="whitespace-pre-wrap text-sm text-foreground">{value.responsibilities}</p>
      <dl className="grid grid-cols-[max-content_1fr] gap-x-4 gap-y-1 text-sm">
        {summary.map(([label, text]) => (
          <div key={label} className="contents">
            <dt className="text-default-500">{label}</dt>
            <dd className="text-foreground">{text}</dd>
          </div>
        ))}
      </dl>
      {(problem ?? confirm.error ?? skip.error ?? creator.error) && (
        <p role="alert" className="text-sm text-danger">
          {confirm.error ?? skip.error ?? creator.error ?? problem}
        </p>
      )}
      <div className="flex flex-wrap gap-2">
        <SetupButton
          id="setup-namer-confirm"
          primary
          disabled={disabled || problem !== undefined}
          onPress={() => void confirm.answer(confirmationMessage(value), 'Could not confirm this setup. Try again.')}
        >
          Confirm setup
        </SetupButton>
        <SetupButton
          disabled={disabled}
          onPress={() => void skip.answer(SKIP_QUESTION_MESSAGE, 'Could not skip this step. Try again.')}
        >
          Skip
        </SetupButton>
        <OpenCreatorButton
          preparing={creator.preparing}
          disabled={confirm.busy || skip.busy || confirm.done || skip.done}
          onPress={() => void creator.run()}
        />
      </div>
    </section>
  );
}
