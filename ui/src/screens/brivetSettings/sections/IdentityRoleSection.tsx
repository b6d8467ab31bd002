import { Button, Input, Select, SelectItem } from '@heroui/react';
import { windowNavigator } from '../../../kit/navigation';
import type { BrivetConfiguration } from '../../../areas/data/workspace/types';
import { SettingsCard } from '../profile/SettingsCard';
import { useBrivetAutosave } from '../profile/useBrivetAutosave';
import { roleById } from '../../../areas/behaviour/brivet/roleCatalog';
import {
  WORKING_STYLES,
  identityChanges,
  identityOf,
  offeredRoles,
  suggestedReportingRole,
  typedHandle,
  withRole,
} from './identity';

const CUSTOM_ROLE = 'custom';

export interface IdentityRoleSectionProps {
  brivet: BrivetConfiguration;
  canManage: boolean;
  isChief: boolean;
}

/** Name, handle, role, title and working style. */
export function IdentityRoleSection({ brivet, canManage, isChief }: IdentityRoleSectionProps) {
  const saved = identityOf(brivet);
  const { draft, edit, autosave } = useBrivetAutosave({
    brivetId: brivet.id,
    saved,
    canManage,
    changes: (value) => identityChanges(saved, value),
  });
  const disabled = !canManage;
  const role = draft.roleId === null ? undefined : roleById(draft.roleId);
  const suggestion = suggestedReportingRole(draft.roleId);
  return (
    <SettingsCard id="brivet-identity" title="Identity & role" autosave={autosave}>
      <div className="grid grid-cols-1 gap-4 sm:grid-cols-2">
        <Input
          id="brivet-identity-name"
          label="Name"
          labelPlacement="outside"
          maxLength={200}
          value={draft.displayName}
          isDisabled={disabled}
          isInvalid={draft.displayName.trim() === ''}
          onValueChange={(displayName) => edit((current) => ({ ...current, displayName }), 500)}
        />
        <Input
          id="brivet-identity-handle"
          label="Handle"
          labelPlacement="outside"
          maxLength={80}
          startContent={<span className="text-sm text-default-400">@</span>}
          value={draft.handle}
          isDisabled={disabled}
          isInvalid={draft.handle.trim() === ''}
          onValueChange={(text) => edit((current) => ({ ...current, handle: typedHandle(text) }), 500)}
        />
      </div>
      <div className="flex flex-col gap-1">
        <Select
          id="brivet-identity-role"
          label="Role template"
          labelPlacement="outside"
          selectedKeys={[draft.roleId ?? CUSTOM_ROLE]}
          disallowEmptySelection
          isDisabled={disabled}
          onSelectionChange={(keys) => {
            const chosen = [...keys][0];
            if (typeof chosen !== 'string') return;
            edit((current) => withRole(current, chosen === CUSTOM_ROLE ? null : chosen), 0);
          }}
        >
          {[
            <SelectItem key={CUSTOM_ROLE}>Custom role</SelectItem>,
            ...offeredRoles(isChief).map((item) => (
              <SelectItem key={item.id} description={item.department}>
                {item.title}
              </SelectItem>
            )),
          ]}
        </Select>
        {role && <p className="text-xs text-default-500">{role.description}</p>}
      </div>
      <Input
        id="brivet-identity-title"
        label="Title"
        labelPlacement="outside"
        maxLength={500}
        description={`Customize this title and the instructions below for ${draft.displayName || brivet.displayName}.`}
        value={draft.title}
        isDisabled={disabled}
        onValueChange={(title) => edit((current) => ({ ...current, title }), 500)}
      />
      <Select
        id="brivet-identity-autonomy"
        label="Working style"
        labelPlacement="outside"
        selectedKeys={[draft.autonomy]}
        disallowEmptySelection
        isDisabled={disabled}
        onSelectionChange={(keys) => {
          const chosen = [...keys][0];
          if (typeof chosen === 'string') edit((current) => ({ ...current, autonomy: chosen }), 0);
        }}
      >
        {WORKING_STYLES.map((style) => (
          <SelectItem key={style.value}>{style.label}</SelectItem>
        ))}
      </Select>
      <div className="flex flex-wrap items-center justify-between gap-2">
        {suggestion && (
          <p className="text-xs text-default-500">
            Suggested reporting role: {suggestion.title}. Choose the actual manager in Organization.
          </p>
        )}
        <Button size="sm" variant="flat" onPress={() => windowNavigator().showView('organization')}>
          View reporting line
        </Button>
      </div>
    </SettingsCard>
  );
}
