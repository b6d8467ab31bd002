import { Button, Modal, ModalBody, ModalContent, ModalFooter, ModalHeader } from '@heroui/react';
import { useState } from 'react';
import { errorMessage } from '../../../kit/errorMessage';

export interface DeleteChannelDialogProps {
  isOpen: boolean;
  onClose: () => void;
  /** Deletes the channel; a rejection keeps the dialog open with its sentence. */
  onConfirm: () => Promise<void>;
}

/** Asks once more before a channel and its local history go; stays put until the deletion has run. */
export function DeleteChannelDialog({ isOpen, onClose, onConfirm }: DeleteChannelDialogProps) {
  const [deleting, setDeleting] = useState(false);
  const [error, setError] = useState('');
  const close = () => {
    if (deleting) return;
    setError('');
    onClose();
  };
  const confirm = async () => {
    setDeleting(true);
    setError('');
    try {
      await onConfirm();
      setDeleting(false);
      onClose();
    } catch (failure) {
      setDeleting(false);
      setError(errorMessage(failure));
    }
  };
  return (
    <Modal
      isOpen={isOpen}
      onClose={close}
      isDismissable={!deleting}
      isKeyboardDismissDisabled={deleting}
      hideCloseButton={deleting}
      size="sm"
    >
      <ModalContent>
        <ModalHeader>Delete channel?</ModalHeader>
        <ModalBody>
          <p className="text-sm text-default-600">
            Delete this channel and its local message history? This cannot be undone.
          </p>
          {error && (
            <p role="alert" className="rounded-medium bg-danger-50 px-3 py-2 text-sm text-danger">
              {error}
            </p>
          )}
        </ModalBody>
        <ModalFooter>
          <Button variant="light" onPress={close} isDisabled={deleting}>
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
