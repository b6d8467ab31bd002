import { useCallback, useEffect, useLayoutEffect, useMemo, useRef, useState } from 'react';
import { useModelFrame, useSoulCatalog } from '../../areas/data/catalog';
import type { BrivetChatSession } from '../../areas/behaviour/engine/session';
import type { ModelSetupRequest } from '../../areas/data/conversations/types';
import type { LocalChatMessage } from '../../areas/data/journal/records';
import { errorMessage } from '../../kit/errorMessage';
import { isProviderQualified } from '../../areas/behaviour/models/modelIds';
import { invoke } from '../../native';
import { readKeyStatus, useModelSetup } from '../../areas/behaviour/modelSetup';
import type { BrivetConfiguration } from '../../areas/data/workspace/types';
import {
  offersSoulSetup,
  setupButtonLabel,
  setupStep,
  soulSetup,
  type SoulProvider,
  type SoulSetup,
} from './soulSetup';

/** A soul being chosen again from one of its Brivet's failed replies. */
export interface SoulChoice {
  brivetId: string;
  soul: string;
  /** The failed reply, whose retry comes next. */
  messageId: string;
}

export interface SoulSetupControls {
  /** The setup button under a Brivet's message: "Set up soul / <provider>", "Choose soul", or none. */
  labelFor: (message: LocalChatMessage) => string | undefined;
  setUp: (brivetId: string, messageId: string) => void;
  /** The soul being chosen here, if any. */
  choosing: SoulChoice | undefined;
  endChoice: () => void;
}

async function keyConnected(provider: SoulProvider): Promise<boolean> {
  try {
    return (await readKeyStatus(provider)).state === 'connected';
  } catch {
    return false;
  }
}

/** Whether the saved key routes this soul as it is: it names its vendor, or a route was saved for it. */
async function keyRoutes(soul: string): Promise<boolean> {
  if (isProviderQualified(soul)) return true;
  try {
    await invoke('openrouter_chat_route', { model: soul });
    return true;
  } catch {
    return false;
  }
}

/**
 * Opens model setup when a reply failed for want of it (the session's
 * request), and offers the setup of a Brivet's soul on its failed replies.
 * A soul no key can route is chosen again here, by a person who manages its
 * Brivet, once the key is there; nobody else is sent to a key that is saved.
 */
export function useSoulSetup(
  session: BrivetChatSession,
  request: ModelSetupRequest | undefined,
  brivets: readonly BrivetConfiguration[],
  mayChooseSoul: (brivetId: string) => boolean,
  onError: (sentence: string) => void,
  onOpenBrivet: (brivetId: string) => void,
): SoulSetupControls {
  const setup = useModelSetup();
  const frame = useModelFrame();
  const catalog = useSoulCatalog((snapshot) => snapshot);
  const [choosing, setChoosing] = useState<SoulChoice>();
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

  const latest = useRef({ setup, frame, catalog, setups, mayChooseSoul, onError, onOpenBrivet });
  useLayoutEffect(() => {
    latest.current = { setup, frame, catalog, setups, mayChooseSoul, onError, onOpenBrivet };
  });

  const report = useCallback((error: unknown) => latest.current.onError(errorMessage(error)), []);
  const ensure = useCallback(
    (target: SoulSetup) => {
      if (target.choice) latest.current.setup.ensureSoul(target.choice, { hostedOnly: true }).catch(report);
    },
    [report],
  );
  const manageKey = useCallback((provider: SoulProvider) => {
    const { setup: current } = latest.current;
    return provider === 'Featherless' ? current.manageFeatherless() : current.manageOpenRouter();
  }, []);

  useEffect(() => {
    if (!request) return;
    session.clearModelSetupRequest(request.messageId);
    const { frame: currentFrame, catalog: currentCatalog } = latest.current;
    const target = soulSetup(request.model, currentFrame.models, currentCatalog);
    if (target.choice) return ensure(target);
    const brivetId = session.snapshot().messages.find((message) => message.id === request.messageId)?.senderId;
    const choice =
      brivetId !== undefined && latest.current.mayChooseSoul(brivetId)
        ? { brivetId, soul: request.model, messageId: request.messageId }
        : undefined;
    void (async () => {
      const [connected, routesSoul] = await Promise.all([keyConnected(target.provider), keyRoutes(request.model)]);
      const step = setupStep(target, { connected, routesSoul });
      if (step.kind === 'soul') {
        // Nothing to set up that this person may change: the failed reply says why.
        if (choice) setChoosing(choice);
        return;
      }
      if (step.kind !== 'key') return;
      const ready = await manageKey(step.provider);
      if (ready && step.thenSoul && choice) setChoosing(choice);
    })().catch(report);
  }, [session, request, ensure, manageKey, report]);

  const labelFor = useCallback(
    (message: LocalChatMessage) => setupButtonLabel(message, setups.get(message.senderId)),
    [setups],
  );
  const setUp = useCallback(
    (brivetId: string, messageId: string) => {
      const { setups: current, mayChooseSoul: mayChoose } = latest.current;
      const target = current.get(brivetId);
      const soul = brivets.find((brivet) => brivet.id === brivetId)?.soul;
      if (!target || soul === undefined) return;
      if (target.choice) ensure(target);
      else if (mayChoose(brivetId)) setChoosing({ brivetId, soul, messageId });
      else latest.current.onOpenBrivet(brivetId);
    },
    [ensure, brivets],
  );
  const endChoice = useCallback(() => setChoosing(undefined), []);
  return useMemo(() => ({ labelFor, setUp, choosing, endChoice }), [labelFor, setUp, choosing, endChoice]);
}
