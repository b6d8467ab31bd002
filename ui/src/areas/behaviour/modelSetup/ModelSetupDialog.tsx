import { Button, Code, Link, Modal, ModalBody, ModalContent, ModalFooter, ModalHeader } from '@heroui/react';
import { useState } from 'react';
import { errorMessage } from '../../../kit/errorMessage';
import { openExternalLink } from '../../../kit/externalLinks';
import { useModelSetupDialog } from './ModelSetupProvider';
import type { ModelSetupController, ModelSetupState } from './modelSetup';
import { HostedKeyBody, VendorKeyBody } from './SetupKeyBodies';
import { ProviderIcon } from './providerIcons';
import { SetupStatus } from './SetupStatus';
import { HARNESS_GUIDES, isHostedProvider, offeredProviders, providerChoiceLabel, setupTitle } from './setupTexts';

/**
 * The one setup dialog, shown for the open request of `ModelSetupProvider`.
 * It renders the controller's state and calls its actions; while a check
 * runs it cannot be dismissed.
 */
export function ModelSetupDialog() {
  const { state, controller } = useModelSetupDialog();
  const [layer, setLayer] = useState<HTMLDivElement | null>(null);
  // The closing animation still shows the last request; never its typed key.
  const [shown, setShown] = useState<ModelSetupState>(state);
  if (state.request && state !== shown) setShown(state);
  const current = state.request ? state : { ...shown, keyText: '' };

  return (
    <>
      <div id="model-setup-layer" ref={setLayer} />
      {layer && (
        <Modal
          portalContainer={layer}
          isOpen={state.request !== null}
          onClose={() => controller.close()}
          isDismissable={!state.checking}
          isKeyboardDismissDisabled={state.checking}
          hideCloseButton={state.checking}
          size="lg"
          scrollBehavior="inside"
          // Above any other dialog: the soul picker's browser stays open beneath a model's setup.
          classNames={{ wrapper: 'z-[60]', backdrop: 'z-[60]' }}
        >
          <ModalContent>
            {/* The kit gives the dialog element an id of its own; this names its content for the page. */}
            <div id="model-setup-modal" className="contents">
              {current.request && <SetupContent state={current} controller={controller} />}
            </div>
          </ModalContent>
        </Modal>
      )}
    </>
  );
}

interface ContentProps {
  state: ModelSetupState;
  controller: ModelSetupController;
}

function SetupContent({ state, controller }: ContentProps) {
  const request = state.request!;
  return (
    <>
      <ModalHeader className="flex flex-col gap-1">{setupTitle(request, state.provider)}</ModalHeader>
      {request.kind === 'harness' ? (
        <HarnessBody state={state} controller={controller} />
      ) : state.provider === null ? (
        <ProviderChoice state={state} controller={controller} />
      ) : isHostedProvider(state.provider) ? (
        <HostedKeyBody state={state} controller={controller} provider={state.provider} />
      ) : (
        <VendorKeyBody state={state} controller={controller} provider={state.provider} />
      )}
    </>
  );
}

function HarnessBody({ state, controller }: ContentProps) {
  const request = state.request;
  const [linkFailure, setLinkFailure] = useState('');
  if (request?.kind !== 'harness') return null;
  const guide = HARNESS_GUIDES[request.brain];
  const openGuide = () => {
    setLinkFailure('');
    openExternalLink(guide.guideUrl).catch((error: unknown) => setLinkFailure(errorMessage(error)));
  };
  return (
    <>
      <ModalBody className="gap-3">
        <p className="text-sm text-default-600">
          This harness is not installed locally. Install it, complete its sign-in, then check again.
        </p>
        <Code className="w-fit max-w-full whitespace-pre-wrap break-all">{guide.instruction}</Code>
        <Link
          href={guide.guideUrl}
          size="sm"
          className="w-fit"
          onClick={(event) => {
            event.preventDefault();
            openGuide();
          }}
        >
          Installation instructions
        </Link>
        <SetupStatus status={state.status || linkFailure} />
      </ModalBody>
      <ModalFooter>
        <Button variant="light" isDisabled={state.checking} onPress={() => controller.close()}>
          Close
        </Button>
        <Button color="primary" isLoading={state.checking} onPress={() => void controller.checkInstallation()}>
          Check installation
        </Button>
      </ModalFooter>
    </>
  );
}

/** A model asked for without a provider: the user picks how to connect it. */
function ProviderChoice({ state, controller }: ContentProps) {
  const request = state.request;
  if (request?.kind !== 'model') return null;
  return (
    <>
      <ModalBody className="gap-3">
        <p className="text-sm font-medium text-foreground">{request.model.name}</p>
        <div className="flex flex-wrap gap-2">
          {offeredProviders(request.model).map((provider) => (
            <Button
              key={provider}
              variant="flat"
              startContent={<ProviderIcon provider={provider} />}
              onPress={() => controller.chooseProvider(provider)}
            >
              {providerChoiceLabel(provider)}
            </Button>
          ))}
        </div>
        <SetupStatus status={state.status} />
      </ModalBody>
      <ModalFooter>
        <Button variant="light" onPress={() => controller.close()}>
          Close
        </Button>
      </ModalFooter>
    </>
  );
}
