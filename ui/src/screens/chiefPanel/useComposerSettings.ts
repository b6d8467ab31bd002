import { useCallback, useState } from 'react';
import { intelligenceModel } from '../../areas/data/catalog/frameRanking';
import { useModelFrame } from '../../areas/data/catalog/frameStore';
import type { ElementReference, PanelAgent, Part } from '../../areas/behaviour/chief/panelThreads';
import { usePersistedState } from '../../kit/usePersistedState';
import type { ComposerDraft } from './ChiefComposer';
import { pillReferences } from './composerContent';

/**
 * What the next request is sent with, kept across reloads: the agent, its
 * intelligence and access, the attached files and the unsent draft, with the
 * reference behind each of the draft's pills.
 */
export function useComposerSettings() {
  const [agent, onAgent] = usePersistedState<PanelAgent>('brivet-chief-agent', 'codex');
  const [intelligence, onIntelligence] = usePersistedState<number>('brivet-chief-intelligence', 3);
  const [fullAccess, onFullAccess] = usePersistedState<boolean>('brivet-chief-fullAccess', false);
  const [attachments, setAttachments] = usePersistedState<string[]>('brivet-chief-attachments', []);
  const [draft, onDraft] = usePersistedState<ComposerDraft | null>('brivet-chief-composer', null);
  // The reference of each pill, by selector, starting with those of the kept draft.
  const [kept] = useState(
    () =>
      new Map<string, ElementReference>((draft?.references ?? []).map((reference) => [reference.selector, reference])),
  );
  const model = intelligenceModel(useModelFrame(), agent, intelligence);

  const attach = useCallback(
    (paths: string[]) => setAttachments((previous) => [...new Set([...previous, ...paths])]),
    [setAttachments],
  );
  const onRemoveAttachment = useCallback(
    (path: string) => setAttachments((previous) => previous.filter((p) => p !== path)),
    [setAttachments],
  );
  const clearAttachments = useCallback(() => setAttachments([]), [setAttachments]);
  const referencesOf = useCallback((parts: Part[]) => pillReferences(parts, kept), [kept]);
  const keep = useCallback((reference: ElementReference) => kept.set(reference.selector, reference), [kept]);

  return {
    model,
    attach,
    clearAttachments,
    keep,
    /** The composer's own props. */
    composer: {
      agent,
      onAgent,
      intelligence,
      onIntelligence,
      modelName: model?.name,
      fullAccess,
      onFullAccess,
      attachments,
      onRemoveAttachment,
      draft,
      onDraft,
      referencesOf,
    },
  };
}
