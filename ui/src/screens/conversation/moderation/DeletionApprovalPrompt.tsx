import { Button, Modal, ModalBody, ModalContent, ModalFooter, ModalHeader } from '@heroui/react';
import { useEffect, useRef } from 'react';
import { LuTrash2 } from 'react-icons/lu';
import { APPROVAL_NOTE, type ApprovalPromptView } from './moderationTexts';

export interface DeletionApprovalPromptProps {
  view: ApprovalPromptView;
  onApprove: () => void;
  onCancel: () => void;
  onEnableZeus: () => void;
}

/** Asks the owner before a Brivet's large or risky deletion runs; closing it declines. */
export function DeletionApprovalPrompt({ view, onApprove, onCancel, onEnableZeus }: DeletionApprovalPromptProps) {
  const cancel = useRef<HTMLButtonElement>(null);
  // Declining is the safe answer, so it holds the focus first. The dialog focuses itself as it
  // opens; the button takes the focus over on the next frame.
  useEffect(() => {
    const frame = requestAnimationFrame(() => cancel.current?.focus());
    return () => cancelAnimationFrame(frame);
  }, []);
  return (
    <Modal
      isOpen
      size="md"
      onClose={onCancel}
      // While Zeus mode is being saved the answer is on its way: nothing may close or answer the prompt.
      isDismissable={!view.busy}
      isKeyboardDismissDisabled={view.busy}
      hideCloseButton={view.busy}
    >
      <ModalContent role="alertdialog">
        <ModalHeader className="flex items-center gap-2">
          <LuTrash2 aria-hidden className="size-4 text-danger" />
          {view.title}
        </ModalHeader>
        <ModalBody className="gap-2 text-sm">
          <p className="text-foreground">{view.question}</p>
          <p className="text-default-500">{APPROVAL_NOTE}</p>
          {view.zeus && (
            <div className="flex flex-col items-start gap-2 rounded-medium bg-warning-50 px-3 py-2 text-warning-700">
              <p>{view.zeus.note}</p>
              <Button size="sm" variant="flat" color="warning" isLoading={view.busy} onPress={onEnableZeus}>
                {view.zeus.action}
              </Button>
            </div>
          )}
          {view.error && (
            <p role="alert" className="text-danger">
              {view.error}
            </p>
          )}
        </ModalBody>
        <ModalFooter>
          <Button ref={cancel} variant="light" isDisabled={view.busy} onPress={onCancel}>
            Cancel
          </Button>
          <Button color="danger" isDisabled={view.busy} onPress={onApprove}>
            {view.approve}
          </Button>
        </ModalFooter>
      </ModalContent>
    </Modal>
  );
}
