import type { Highlight, PickMode } from './useElementPicker';

/** What a click does while the picker is on. */
export function PickerNotice({ mode }: { mode: Exclude<PickMode, 'off'> }) {
  return (
    <p
      id="chief-of-staff-picker-notice"
      className="cos-picker-notice border-b border-divider bg-primary-50 px-3 py-2 text-xs text-primary-700 dark:bg-primary-900/30 dark:text-primary-300"
    >
      {mode === 'content'
        ? 'Click an element to attach it and its full text content. Press Esc to cancel.'
        : 'Hover anything in the app and click it to reference it. Press Esc to cancel.'}
    </p>
  );
}

/** The outline of the element under the pointer, with its selector. */
export function PickerHighlight({ highlight }: { highlight: Highlight }) {
  return (
    <div
      data-cos-exempt
      className="cos-highlight pointer-events-none fixed z-50 rounded border-2 border-primary bg-primary/10"
      style={{
        left: highlight.box.left,
        top: highlight.box.top,
        width: highlight.box.width,
        height: highlight.box.height,
      }}
    >
      <span className="absolute -top-5 left-0 max-w-80 truncate rounded bg-primary px-1 font-mono text-[10px] text-primary-foreground">
        {highlight.selector}
      </span>
    </div>
  );
}
