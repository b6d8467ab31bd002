import { Button, Form, Input, Link, ModalBody, ModalFooter } from '@heroui/react';
import { useEffect, type FormEvent, type ReactNode } from 'react';
import { LuKeyRound } from 'react-icons/lu';
import { useFeatherlessInstalled, useOpenRouterInstalled } from '../../data/catalog';
import type { ModelSetupController, ModelSetupState } from './modelSetup';
import { readKeyStatus } from './keyStatus';
import { SetupStatus } from './SetupStatus';
import { modelRouting } from './setupTexts';

export interface KeyBodyProps {
  state: ModelSetupState;
  controller: ModelSetupController;
  provider: string;
}

const noteClass = 'text-xs leading-relaxed text-default-500';

/** A key field that lives only in the dialog's state: no autofill, no spell check, never stored by the page. */
function KeyField({ provider, state, controller }: KeyBodyProps) {
  return (
    <Input
      id="model-setup-key"
      type="password"
      label={`${provider} API key`}
      labelPlacement="outside"
      placeholder="Paste your key"
      autoComplete="off"
      spellCheck="false"
      autoFocus
      value={state.keyText}
      isDisabled={state.checking}
      onValueChange={(value) => controller.setKeyText(value)}
      startContent={<LuKeyRound aria-hidden className="size-4 text-default-400" />}
    />
  );
}

/** Body and footer in one form, so Enter in the key field connects. */
function KeyForm({
  state,
  controller,
  canConnect,
  children,
}: {
  state: ModelSetupState;
  controller: ModelSetupController;
  canConnect: boolean;
  children: ReactNode;
}) {
  const submit = (event: FormEvent) => {
    event.preventDefault();
    if (canConnect) void controller.connect('typed');
  };
  return (
    <Form validationBehavior="aria" onSubmit={submit} className="block">
      <ModalBody className="gap-4">
        {children}
        <SetupStatus status={state.status} />
      </ModalBody>
      <ModalFooter>
        <Button id="model-setup-close" variant="light" isDisabled={state.checking} onPress={() => controller.close()}>
          Close
        </Button>
        <Button
          id="model-setup-connect"
          type="submit"
          color="primary"
          isDisabled={!canConnect}
          isLoading={state.checking}
        >
          Connect
        </Button>
      </ModalFooter>
    </Form>
  );
}

/** OpenRouter or Featherless: the frame switch, the model's route, the saved key or a new one. */
export function HostedKeyBody(props: KeyBodyProps) {
  const { state, controller, provider } = props;
  const hosted = provider === 'OpenRouter' ? 'OpenRouter' : 'Featherless';
  const openRouterOn = useOpenRouterInstalled();
  const featherlessOn = useFeatherlessInstalled();
  const installed = hosted === 'OpenRouter' ? openRouterOn : featherlessOn;
  const model = state.request?.kind === 'model' ? state.request.model : undefined;
  const routing = model ? modelRouting(model, hosted) : undefined;
  const routable = routing === undefined || routing.routable;
  const showForm = model === undefined || state.newKeyForm;
  const canConnect = routable && showForm && !state.checking && state.keyText.trim() !== '';

  // A model's setup opens on its way on: a saved key that works, else a new key.
  useEffect(() => {
    if (!model) return;
    let live = true;
    readKeyStatus(hosted).then(
      (status) => {
        const now = document.activeElement;
        // Only while the dialog itself holds the keyboard, as it does when it opens.
        if (!live || (now && now !== document.body && now.getAttribute('role') !== 'dialog')) return;
        document
          .getElementById(status.state === 'connected' ? 'model-setup-use-saved' : 'model-setup-new-key')
          ?.focus();
      },
      () => {},
    );
    return () => {
      live = false;
    };
  }, [hosted, model]);

  return (
    <KeyForm state={state} controller={controller} canConnect={canConnect}>
      {!installed && (
        <Button variant="flat" color="secondary" className="w-fit" onPress={() => controller.installProviderFrame()}>
          Install {hosted} Frame
        </Button>
      )}
      {routing &&
        (routing.routable ? (
          <p id="model-setup-routing" className="font-mono text-sm text-foreground">
            {routing.line}
          </p>
        ) : (
          <p id="model-setup-routing" role="alert" className="text-sm text-danger-600 dark:text-danger-400">
            {routing.message}
          </p>
        ))}
      <div className="flex flex-wrap gap-2">
        <Button
          id="model-setup-use-saved"
          variant="flat"
          isDisabled={!routable || state.checking}
          onPress={() => void controller.connect('saved')}
        >
          Use Existing {hosted} Key
        </Button>
        {!showForm && (
          <Button
            id="model-setup-new-key"
            variant="light"
            isDisabled={!routable || state.checking}
            onPress={() => controller.showNewKeyForm()}
          >
            Setup a new key
          </Button>
        )}
      </div>
      {showForm && (
        <div className="flex flex-col gap-3">
          <Link
            href="#"
            size="sm"
            className="w-fit"
            onClick={(event) => {
              event.preventDefault();
              void controller.openKeyPage();
            }}
          >
            Get a {hosted} API key
          </Link>
          <KeyField {...props} />
          <p className={noteClass}>
            Stored in your operating system’s credential store. The native app reuses it privately for this session
            without reading the credential store for every message. Keys are never saved in browser storage.
          </p>
          <p className={noteClass}>
            Your operating system may ask for access when you connect a saved key. Denying access does not trigger
            automatic access retries; choose “Use Existing {hosted} Key” to try again.
          </p>
        </div>
      )}
    </KeyForm>
  );
}

/** Another vendor's key, which local harness processes receive. */
export function VendorKeyBody(props: KeyBodyProps) {
  const { state, controller, provider } = props;
  const model = state.request?.kind === 'model' ? state.request.model : undefined;
  const canConnect = !state.checking && state.keyText.trim() !== '';
  return (
    <KeyForm state={state} controller={controller} canConnect={canConnect}>
      <p className="text-sm text-default-600">
        Use your {provider} API key for {model?.name ?? 'this provider'}. Saved keys are supplied to local harness
        processes.
      </p>
      <Button
        id="model-setup-use-saved"
        variant="flat"
        className="w-fit"
        isDisabled={state.checking}
        onPress={() => void controller.connect('saved')}
      >
        Use saved key
      </Button>
      <KeyField {...props} />
      <p className={noteClass}>
        Stored in your operating system’s credential store and reused privately by the native app for this session. It
        is never saved in browser storage. Provider access is checked by the harness when it runs.
      </p>
      <p className={noteClass}>
        Your operating system may ask for access when you connect a saved key. If you deny access, Brivet will wait for
        you to choose “Use saved key” again instead of repeatedly asking.
      </p>
    </KeyForm>
  );
}
