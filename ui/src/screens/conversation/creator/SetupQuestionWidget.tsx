import { Button, Input } from '@heroui/react';
import { useMemo, useState } from 'react';
import {
  ROLE_DEPARTMENTS,
  roleAncestors,
  roleMatchesSearch,
  ROLE_CATALOG,
} from '../../../areas/behaviour/brivet/roleCatalog';
import type { SetupWidget } from '../../../areas/behaviour/engine/setupQuestion';
import { SetupButton, useSetupAnswer, type AnswerSender } from './SetupAnswerButton';
import { SetupQuestionActions } from './SetupQuestionActions';

const NOT_SENT = 'Your answer was not sent. Try again when the conversation is ready.';

function RolesPicker({ send, disabled }: { send: (text: string) => void; disabled: boolean }) {
  const [search, setSearch] = useState('');
  const groups = useMemo(() => {
    const matching = ROLE_CATALOG.filter((role) => !role.singleton && roleMatchesSearch(role, search));
    return ROLE_DEPARTMENTS.map((department) => ({
      department,
      roles: matching.filter((role) => role.department === department),
    })).filter((group) => group.roles.length > 0);
  }, [search]);
  return (
    <div className="flex flex-col gap-2">
      <Input
        id="setup-roles-search"
        label="Search roles"
        labelPlacement="outside"
        placeholder="Role, department, or responsibility"
        value={search}
        onValueChange={setSearch}
      />
      {groups.length === 0 ? (
        <p className="text-sm text-default-500">No roles match. Try another term or describe the role in chat.</p>
      ) : (
        <div className="flex max-h-72 flex-col gap-3 overflow-y-auto">
          {groups.map((group) => (
            <div key={group.department}>
              <h4 className="text-xs font-semibold uppercase tracking-wide text-default-500">{group.department}</h4>
              <ul className="mt-1 flex flex-col gap-1">
                {group.roles.map((role) => (
                  <li key={role.id}>
                    <Button
                      variant="light"
                      radius="sm"
                      isDisabled={disabled}
                      className="h-auto w-full flex-col items-start gap-0.5 whitespace-normal py-2 text-left"
                      onPress={() => send(`Use the ${role.title} role (${role.id}).`)}
                    >
                      <span className="text-sm font-medium text-foreground">{role.title}</span>
                      {role.parentRoleId && (
                        <span className="text-xs text-default-500">
                          {roleAncestors(role)
                            .map((ancestor) => ancestor.title)
                            .join(' › ')}
                        </span>
                      )}
                      <span className="text-xs text-default-600">{role.description}</span>
                    </Button>
                  </li>
                ))}
              </ul>
            </div>
          ))}
        </div>
      )}
    </div>
  );
}

const TITLES: Partial<Record<SetupWidget['kind'], string>> = { roles: 'Choose a role', choices: 'Choose an option' };

export interface SetupQuestionWidgetProps {
  widget: SetupWidget;
  send: AnswerSender;
  onOpenCreator: () => Promise<void>;
}

/** The answer widget under a setup question, with the actions every question offers. */
export function SetupQuestionWidget({ widget, send, onOpenCreator }: SetupQuestionWidgetProps) {
  const reply = useSetupAnswer(send);
  const disabled = reply.busy || reply.done;
  const answer = (text: string) => void reply.answer(text, NOT_SENT);
  const title = TITLES[widget.kind];
  return (
    <section
      aria-label={title ?? 'Setup question'}
      className="flex flex-col gap-3 rounded-large border border-default-200 bg-content1 p-4 shadow-sm"
    >
      {title && <h3 className="text-base font-semibold text-foreground">{title}</h3>}
      {widget.kind === 'roles' && <RolesPicker send={answer} disabled={disabled} />}
      {widget.kind === 'choices' && (
        <div className="flex flex-wrap gap-2">
          {widget.options.map((option) => (
            <SetupButton key={option.value} disabled={disabled} onPress={() => answer(option.value)}>
              {option.label}
            </SetupButton>
          ))}
        </div>
      )}
      {reply.done && <p className="text-sm text-success">Answer sent.</p>}
      {reply.error && (
        <p role="alert" className="text-sm text-danger">
          {reply.error}
        </p>
      )}
      <SetupQuestionActions send={send} onOpenCreator={onOpenCreator} disabled={disabled} />
    </section>
  );
}
