import { createContext, useContext, useEffect, useMemo, useState, type ReactNode } from 'react';
import type { BrainId, FrameModel } from '../../data/catalog';
import { useStore } from '../../../kit/useStore';
import { ModelSetupController, type ModelSetupState } from './modelSetup';

export interface ModelSetup {
  checking: boolean;
  ensureHarness(brain: BrainId): Promise<boolean>;
  ensureSoul(model: FrameModel, options?: { hostedOnly?: boolean }): Promise<boolean>;
  manageOpenRouter(): Promise<boolean>;
  manageFeatherless(): Promise<boolean>;
  manageSecret(provider: string): Promise<boolean>;
}

const ControllerContext = createContext<ModelSetupController | null>(null);

/**
 * Gives the interface below it one shared setup request. `dialog` renders the
 * open request; it reads it with `useModelSetupDialog`.
 */
export function ModelSetupProvider({ children, dialog }: { children: ReactNode; dialog?: ReactNode }) {
  const [controller] = useState(() => new ModelSetupController());
  useEffect(() => () => controller.dispose(), [controller]);
  return (
    <ControllerContext.Provider value={controller}>
      {children}
      {dialog}
    </ControllerContext.Provider>
  );
}

function useController(): ModelSetupController {
  const controller = useContext(ControllerContext);
  if (!controller) throw new Error('Model setup provider missing');
  return controller;
}

export function useModelSetup(): ModelSetup {
  const controller = useController();
  const checking = useStore(controller.store, (state) => state.checking);
  return useMemo(
    () => ({
      checking,
      ensureHarness: (brain) => controller.ensureHarness(brain),
      ensureSoul: (model, options) => controller.ensureSoul(model, options),
      manageOpenRouter: () => controller.manageOpenRouter(),
      manageFeatherless: () => controller.manageFeatherless(),
      manageSecret: (provider) => controller.manageSecret(provider),
    }),
    [controller, checking],
  );
}

/** The open request and the actions of its dialog. */
export function useModelSetupDialog(): { state: ModelSetupState; controller: ModelSetupController } {
  const controller = useController();
  const state = useStore(controller.store, (current) => current);
  return { state, controller };
}
