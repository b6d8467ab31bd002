import { Button, Modal, ModalBody, ModalContent, ModalFooter, ModalHeader } from '@heroui/react';
import { useState } from 'react';

export interface DeleteChannelDialogProps {
  channelName: string;
  isOpen: boolean;
  onClose: () => void;
  onConfirm: () => Promise<void>;
}

/** Asks once more before a channel and its messages go. */
export function DeleteChannelDialog({ channelName, isOpen, onClose, onConfirm }: DeleteChannelDialogProps) {
  const [deleting, setDeleting] = useState(false);
  const confirm = async () => {
    setDeleting(true);
    try {
      await onConfirm();
    } finally {
      setDeleting(false);
      onClose();
    }
  };
  return (
    <Modal isOpen={isOpen} onClose={onClose} isDismissable={!deleting} hideCloseButton={deleting} size="sm">
      <ModalContent>
        <ModalHeader>Delete #{channelName}?</ModalHeader>
        <ModalBody>
          <p className="text-sm text-default-600">
            The channel and all of its messages are deleted for everyone in this workspace.
          </p>
        </ModalBody>
        <ModalFooter>
          <Button variant="light" onPress={onClose} isDisabled={deleting}>
            Cancel
          </Button>
          <Button color="danger" onPress={() => void confirm()} isLoading={deleting}>
            Delete channel
          </Button>
        </ModalFooter>
      </ModalContent>
    </Modal>
  );
}
