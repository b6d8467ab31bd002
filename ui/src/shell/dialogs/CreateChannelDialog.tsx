import { Button, Form, Input, Modal, ModalBody, ModalContent, ModalFooter, ModalHeader } from '@heroui/react';
import { useState, type FormEvent } from 'react';
import { LuHash } from 'react-icons/lu';
import { createChannel } from '../../areas/data/workspace/channels';
import type { Conversation } from '../../areas/data/workspace/types';
import { errorMessage } from '../../kit/errorMessage';
import { usePersistedState } from '../../kit/usePersistedState';

const CHANNEL_NAME = /^[a-zA-Z0-9][a-zA-Z0-9_-]{0,79}$/;
const HELP = 'Use letters, numbers, hyphens, or underscores.';

export interface CreateChannelDialogProps {
  isOpen: boolean;
  onOpenChange: (open: boolean) => void;
  onCreated: (channel: Conversation) => void;
}

/** Names and creates a channel; the name typed so far survives a reload. */
export function CreateChannelDialog({ isOpen, onOpenChange, onCreated }: CreateChannelDialogProps) {
  const [name, setName] = usePersistedState<string>('brivet-ui-channel-name', '');
  const [creating, setCreating] = useState(false);
  const [failure, setFailure] = useState('');
  const wanted = typeof name === 'string' ? name.trim() : '';
  const malformed = wanted !== '' && !CHANNEL_NAME.test(wanted);

  const close = () => {
    if (creating) return;
    setFailure('');
    onOpenChange(false);
  };

  const submit = async (event?: FormEvent) => {
    event?.preventDefault();
    if (creating || wanted === '' || malformed) return;
    setCreating(true);
    setFailure('');
    try {
      const channel = await createChannel(wanted);
      setName('');
      onOpenChange(false);
      onCreated(channel);
    } catch (error) {
      setFailure(errorMessage(error));
    } finally {
      setCreating(false);
    }
  };

  return (
    <Modal isOpen={isOpen} onClose={close} isDismissable={!creating} hideCloseButton={creating} size="md">
      <ModalContent>
        <Form validationBehavior="aria" onSubmit={(event) => void submit(event)} className="block">
          <ModalHeader>Create channel</ModalHeader>
          <ModalBody>
            <Input
              autoFocus
              isRequired
              label="Channel name"
              labelPlacement="outside"
              placeholder="e.g. design-team"
              description={HELP}
              maxLength={80}
              pattern={CHANNEL_NAME.source.slice(1, -1)}
              value={typeof name === 'string' ? name : ''}
              onValueChange={(value) => {
                setName(value);
                setFailure('');
              }}
              isInvalid={malformed}
              errorMessage={malformed ? HELP : undefined}
              startContent={<LuHash aria-hidden className="size-4 text-default-400" />}
            />
            {failure && (
              <p role="alert" className="text-sm text-danger">
                {failure}
              </p>
            )}
          </ModalBody>
          <ModalFooter>
            <Button variant="light" onPress={close} isDisabled={creating}>
              Cancel
            </Button>
            <Button color="primary" type="submit" isDisabled={wanted === '' || malformed} isLoading={creating}>
              Create channel
            </Button>
          </ModalFooter>
        </Form>
      </ModalContent>
    </Modal>
  );
}
