import { Button, Input, Modal, ModalBody, ModalContent, ModalFooter, ModalHeader } from '@heroui/react';
import { useState } from 'react';
import type { GroupKind } from '../../areas/data/workspace/orgchart/groups';

export interface CreateGroupDialogProps {
  kind: GroupKind;
  parentName: string | undefined;
  memberCount: number;
  groupCount: number;
  onCreate: (name: string) => Promise<void>;
  onClose: () => void;
}

/** Names a drawn pod or sub-organization; a refusal stays in the dialog. */
export function CreateGroupDialog({
  kind,
  parentName,
  memberCount,
  groupCount,
  onCreate,
  onClose,
}: CreateGroupDialogProps) {
  const [name, setName] = useState('');
  const [saving, setSaving] = useState(false);
  const [error, setError] = useState<string>();
  const pod = kind === 'pod';
  const title = pod ? 'Create pod' : 'Create sub-organization';

  const submit = async () => {
    if (saving || name.trim() === '') return;
    setSaving(true);
    setError(undefined);
    try {
      await onCreate(name);
    } catch (failure) {
      setError(failure instanceof Error ? failure.message : String(failure));
      setSaving(false);
    }
  };

  return (
    <Modal isOpen onClose={onClose} isDismissable={!saving} placement="center">
      <ModalContent>
        <form
          onSubmit={(event) => {
            event.preventDefault();
            void submit();
          }}
        >
          <ModalHeader>{title}</ModalHeader>
          <ModalBody>
            <Input
              id="org-group-name"
              autoFocus
              isRequired
              label="Name"
              labelPlacement="outside"
              placeholder={pod ? 'Research' : 'Product'}
              maxLength={120}
              value={name}
              onValueChange={setName}
            />
            <p className="text-sm text-default-500">
              Inside {parentName ?? 'the organization'}. {memberCount} member(s) and {groupCount} group(s) selected.
              {pod && ' This pod will get its own channel.'}
            </p>
            {error && (
              <p role="alert" className="text-sm text-danger">
                {error}
              </p>
            )}
          </ModalBody>
          <ModalFooter>
            <Button variant="flat" onPress={onClose} isDisabled={saving}>
              Cancel
            </Button>
            <Button
              id="org-group-create"
              type="submit"
              color="primary"
              isDisabled={name.trim() === ''}
              isLoading={saving}
            >
              {saving ? 'Creating…' : title}
            </Button>
          </ModalFooter>
        </form>
      </ModalContent>
    </Modal>
  );
}
