import { useCallback, useMemo, useState } from 'react';
import { useModelSetup } from './ModelSetupProvider';

/** The provider-key flow of a page that lists keys with their status chips. */
export interface ProviderKeys {
  /** Changes after every key change, so the page's status chips read the stored keys again. */
  revision: number;
  /** True while model setup checks something; a key cannot be managed meanwhile. */
  checking: boolean;
  /** Connects or replaces the provider's key through the setup dialog. */
  manage(provider: string): Promise<void>;
  /** Tells the chips that a key changed by other means, such as being forgotten. */
  changed(): void;
}

export function useProviderKeys(): ProviderKeys {
  const setup = useModelSetup();
  const [revision, setRevision] = useState(0);
  const changed = useCallback(() => setRevision((count) => count + 1), []);
  return useMemo(
    () => ({
      revision,
      checking: setup.checking,
      manage: async (provider) => {
        await setup.manageSecret(provider);
        changed();
      },
      changed,
    }),
    [revision, setup, changed],
  );
}
