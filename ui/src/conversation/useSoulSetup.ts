import { useCallback, useEffect, useLayoutEffect, useMemo, useRef } from 'react';
import { useModelFrame, useSoulCatalog } from '../catalog';
import type { BrivetChatSession } from '../engine/session';
import type { ModelSetupRequest } from '../engine/types';
import { errorMessage } from '../kit/errorMessage';
import { useModelSetup } from '../setup';
import type { BrivetConfiguration } from '../workspace/types';
import { offersSoulSetup, soulSetup, soulSetupLabel, type SoulSetup } from './soulSetup';

export interface SoulSetupControls {
  /** "Set up soul / <provider>" for a Brivet whose soul a catalog lists, else "Choose soul" for a hosted one. */
  labelFor: (brivetId: string) => string | undefined;
  setUp: (brivetId: string) => void;
}

/**
 * Opens model setup when a reply failed for want of it (the session's
 * request), and offers the setup of a Brivet's soul on its failed replies.
 */
export function useSoulSetup(
  session: BrivetChatSession,
  request: ModelSetupRequest | undefined,
  brivets: readonly BrivetConfiguration[],
  onError: (sentence: string) => void,
  onOpenBrivet: (brivetId: string) => void,
): SoulSetupControls {
  const setup = useModelSetup();
  const frame = useModelFrame();
  const catalog = useSoulCatalog((snapshot) => snapshot);
  const setups = useMemo(
    () =>
      new Map(
        brivets.flatMap((brivet) => {
          const target = soulSetup(brivet.soul, frame.models, catalog);
          return offersSoulSetup(brivet.soul, target) ? [[brivet.id, target] as const] : [];
        }),
      ),
    [brivets, frame, catalog],
  );

  const latest = useRef({ setup, frame, catalog, setups, onError, onOpenBrivet });
  useLayoutEffect(() => {
    latest.current = { setup, frame, catalog, setups, onError, onOpenBrivet };
  });

  const open = useCallback((target: SoulSetup) => {
    const { setup: current, onError: report } = latest.current;
    const opened = target.choice
      ? current.ensureSoul(target.choice, { hostedOnly: true })
      : target.provider === 'Featherless'
        ? current.manageFeatherless()
        : current.manageOpenRouter();
    opened.catch((error: unknown) => report(errorMessage(error)));
  }, []);

  useEffect(() => {
    if (!request) return;
    session.clearModelSetupRequest(request.messageId);
    const { frame: currentFrame, catalog: currentCatalog } = latest.current;
    open(soulSetup(request.model, currentFrame.models, currentCatalog));
  }, [session, request, open]);

  const labelFor = useCallback(
    (brivetId: string) => {
      const target = setups.get(brivetId);
      return target && soulSetupLabel(target);
    },
    [setups],
  );
  const setUp = useCallback(
    (brivetId: string) => {
      const target = latest.current.setups.get(brivetId);
      if (!target) return;
      if (target.choice) open(target);
      else latest.current.onOpenBrivet(brivetId);
    },
    [open],
  );
  return useMemo(() => ({ labelFor, setUp }), [labelFor, setUp]);
}
