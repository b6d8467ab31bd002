import {
  useCallback,
  useEffect,
  useLayoutEffect,
  useMemo,
  useRef,
  useState,
  type HTMLAttributes,
  type PointerEvent,
} from 'react';
import { deleteInBatches } from './batchDeletion';
import { LONG_PRESS_MS, movedTooFar, startsLongPress } from './longPress';

export interface MessageSelectionOptions {
  /** Whether a message may be deleted now. */
  isDeletable: (id: string) => boolean;
  /** The ids that may be deleted now, read only when all are selected. */
  deletableIds: () => readonly string[];
  disabled: boolean;
  /** The session forbids deletions (it is busy). */
  deletionDisabled: boolean;
  deleteMessages: (ids: string[]) => Promise<unknown>;
}

interface PendingPress {
  pointerId: number;
  x: number;
  y: number;
  timer: number;
}

export interface MessageSelection {
  selecting: boolean;
  selectedIds: string[];
  deleting: boolean;
  error: string | undefined;
  start: (id: string) => void;
  toggle: (id: string) => void;
  selectAll: () => void;
  cancel: () => void;
  remove: () => Promise<void>;
  cancelPress: () => void;
  messageProps: (id: string) => HTMLAttributes<HTMLElement>;
}

/** Selecting messages (from the menu or by holding one) and deleting them in batches. */
const NONE_SELECTED: string[] = [];

export function useMessageSelection({
  isDeletable,
  deletableIds,
  disabled,
  deletionDisabled,
  deleteMessages,
}: MessageSelectionOptions): MessageSelection {
  const [selected, setSelected] = useState<string[] | undefined>(undefined);
  const [deleting, setDeleting] = useState(false);
  const [error, setError] = useState<string | undefined>(undefined);
  const press = useRef<PendingPress | undefined>(undefined);
  const swallowClick = useRef(false);
  const mounted = useRef(true);
  const deletingRef = useRef(false);

  const selectedIds = useMemo(
    () => (selected === undefined ? NONE_SELECTED : selected.filter(isDeletable)),
    [selected, isDeletable],
  );
  const selecting = selected !== undefined;

  const cancelPress = useCallback(() => {
    if (press.current) window.clearTimeout(press.current.timer);
    press.current = undefined;
  }, []);

  useEffect(() => {
    mounted.current = true;
    return () => {
      mounted.current = false;
      cancelPress();
    };
  }, [cancelPress]);

  const start = useCallback(
    (id: string) => {
      if (disabled || deletingRef.current) return;
      setError(undefined);
      setSelected(isDeletable(id) ? [id] : []);
    },
    [disabled, isDeletable],
  );
  const toggle = useCallback(
    (id: string) => {
      if (disabled || deletingRef.current || !isDeletable(id)) return;
      setSelected((current) =>
        current?.includes(id) ? current.filter((entry) => entry !== id) : [...(current ?? []), id],
      );
    },
    [disabled, isDeletable],
  );
  const selectAll = useCallback(() => {
    if (disabled || deletingRef.current) return;
    setSelected([...deletableIds()]);
  }, [disabled, deletableIds]);
  const cancel = useCallback(() => {
    if (deletingRef.current) return;
    setSelected(undefined);
    setError(undefined);
  }, []);

  useEffect(() => {
    if (!selecting) return;
    const onKey = (event: KeyboardEvent) => {
      if (event.key === 'Escape' && !event.isComposing) cancel();
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, [selecting, cancel]);

  const remove = useCallback(async () => {
    if (disabled || deletionDisabled || deletingRef.current || selectedIds.length === 0) return;
    deletingRef.current = true;
    setDeleting(true);
    setError(undefined);
    const outcome = await deleteInBatches(
      selectedIds,
      deleteMessages,
      (batch) => {
        if (mounted.current) setSelected((current) => current?.filter((id) => !batch.includes(id)));
      },
      () => mounted.current,
    );
    deletingRef.current = false;
    if (!mounted.current) return;
    setDeleting(false);
    if (outcome.error !== undefined) setError(outcome.error);
    else setSelected(undefined);
  }, [disabled, deletionDisabled, selectedIds, deleteMessages]);

  // The handlers read the selection as it is when they run, so each message's
  // props stay the same function from render to render and no row draws again
  // because the list of deletable messages changed.
  const now = useRef({ disabled, selecting, start, toggle });
  useLayoutEffect(() => {
    now.current = { disabled, selecting, start, toggle };
  });
  const messageProps = useCallback(
    (id: string): HTMLAttributes<HTMLElement> => ({
      onPointerDown: (event: PointerEvent<HTMLElement>) => {
        if (press.current) {
          cancelPress();
          return;
        }
        const { disabled, selecting } = now.current;
        if (disabled || deletingRef.current || selecting || !startsLongPress(event)) return;
        const pointerId = event.pointerId;
        const timer = window.setTimeout(() => {
          press.current = undefined;
          swallowClick.current = true;
          window.getSelection()?.removeAllRanges();
          now.current.start(id);
        }, LONG_PRESS_MS);
        press.current = { pointerId, x: event.clientX, y: event.clientY, timer };
      },
      onPointerMove: (event: PointerEvent<HTMLElement>) => {
        const pending = press.current;
        if (!pending) return;
        if (event.pointerId !== pending.pointerId || movedTooFar(pending, { x: event.clientX, y: event.clientY })) {
          cancelPress();
        }
      },
      onPointerUp: cancelPress,
      onPointerCancel: cancelPress,
      onPointerLeave: cancelPress,
      onContextMenu: (event) => {
        if (press.current || swallowClick.current || now.current.selecting) event.preventDefault();
      },
      onClickCapture: (event) => {
        if (swallowClick.current) {
          swallowClick.current = false;
          event.preventDefault();
          event.stopPropagation();
          return;
        }
        if (!now.current.selecting) return;
        const target = event.target as Element;
        if (target.closest('input[type="checkbox"], label, a, button')) return;
        now.current.toggle(id);
      },
    }),
    [cancelPress],
  );

  return {
    selecting,
    selectedIds,
    deleting,
    error,
    start,
    toggle,
    selectAll,
    cancel,
    remove,
    cancelPress,
    messageProps,
  };
}
