import { forwardRef, useMemo } from 'react';
import {
  referencePattern,
  referencesByKey,
  referenceClass,
  splitReferences,
  type Reference,
} from '../../../areas/data/messages/mentionPattern';

export interface ComposerHighlightProps {
  draft: string;
  references: readonly Reference[];
}

/** The layer behind the composer's text that marks each known reference. */
export const ComposerHighlight = forwardRef<HTMLDivElement, ComposerHighlightProps>(function ComposerHighlight(
  { draft, references },
  ref,
) {
  const pattern = useMemo(() => referencePattern(references.filter((reference) => !reference.matchText)), [references]);
  const byKey = useMemo(() => referencesByKey(references), [references]);
  // The layer shows the tokens as typed ("@project:" included) so it lines up with the text area.
  const segments = useMemo(
    () =>
      splitReferences(draft, pattern, byKey).map((segment) => ({
        text: segment.raw ?? segment.text,
        reference: segment.reference,
      })),
    [draft, pattern, byKey],
  );
  return (
    <div
      ref={ref}
      aria-hidden
      className="composer-highlight pointer-events-none absolute inset-0 overflow-hidden whitespace-pre-wrap break-words px-3 py-2.5 text-[0.9375rem] leading-6 text-transparent"
    >
      {segments.map((segment, index) =>
        segment.reference ? (
          <mark key={index} className={referenceClass(segment.text.trim())}>
            {segment.text}
          </mark>
        ) : (
          <span key={index}>{segment.text}</span>
        ),
      )}
      {'\n'}
    </div>
  );
});
