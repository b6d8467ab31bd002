import { useCallback, useLayoutEffect, useRef, type RefObject } from 'react';
import type { PanelController } from '../../areas/behaviour/chief/panelController';
import { withAttachments } from '../../areas/behaviour/chief/panelPrompts';
import type { Thread } from '../../areas/behaviour/chief/panelThreads';
import { useModelSetup } from '../../areas/behaviour/modelSetup';
import type { ComposerHandle } from './ChiefComposer';
import type { useComposerSettings } from './useComposerSettings';

/**
 * Sending the composer's request to the shown thread (or a new one) and
 * stopping the shown thread's run. An agent that is not installed is offered
 * for setup instead. The composer is drawn again only when its own props
 * change, not for every batch of a streaming run: `onSend` and `onStop` stay
 * the same functions.
 */
export function usePanelRequests(
  controller: PanelController,
  composer: RefObject<ComposerHandle | null>,
  settings: ReturnType<typeof useComposerSettings>,
  shownThread: Thread | undefined,
  onSent: (threadId: string) => void,
) {
  const setup = useModelSetup();

  const send = async () => {
    const written = composer.current?.read() ?? [];
    const { agent, fullAccess, attachments, referencesOf } = settings.composer;
    const outcome = await controller.send({
      parts: withAttachments(written, attachments),
      references: referencesOf(written),
      agent,
      fullAccess,
      model: settings.model?.id,
      threadId: shownThread?.id,
    });
    if (outcome.kind === 'not-installed') {
      if (await setup.ensureHarness(agent)) await controller.refreshWorkspace();
      return;
    }
    if (outcome.kind === 'sent' || outcome.kind === 'queued') {
      composer.current?.clear();
      settings.clearAttachments();
      if (outcome.kind === 'sent') onSent(outcome.threadId);
    }
  };

  const stop = useCallback(() => {
    if (shownThread) void controller.stop(shownThread.id);
  }, [controller, shownThread]);

  const latest = useRef({ send, stop });
  useLayoutEffect(() => {
    latest.current = { send, stop };
  });
  const onSend = useCallback(() => void latest.current.send(), []);
  const onStop = useCallback(() => latest.current.stop(), []);
  return { stop, onSend, onStop };
}
