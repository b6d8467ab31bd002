import {
  elementScroll,
  observeElementOffset,
  observeElementRect,
  Virtualizer,
  type VirtualizerOptions,
} from '@tanstack/react-virtual';
import {
  useCallback,
  useEffect,
  useLayoutEffect,
  useMemo,
  useReducer,
  useRef,
  useState,
  type ReactNode,
  type RefObject,
} from 'react';
import type { LocalChatMessage } from '../../areas/data/journal/records';
import { followsAfterScroll } from '../../kit/followBottom';

export interface MessageListProps {
  messages: readonly LocalChatMessage[];
  /** Loading or importing: messages that appear now are not new. */
  settling: boolean;
  renderMessage: (message: LocalChatMessage) => ReactNode;
  /** Anything that should keep the list at its bottom when it changes while following. */
  followKey: unknown;
  /** A text box whose typing keeps a following list at its bottom (the composer's draft). */
  followInputOf?: RefObject<HTMLElement | null>;
  onScroll?: () => void;
  /** A message to bring to the middle of the list; a new request object asks again. */
  centreRequest?: CentreRequest;
}

export interface CentreRequest {
  messageId: string;
  /** Only when the reader has left the newest message: one following it stays there. */
  unlessFollowing?: boolean;
}

const ESTIMATED_ROW_PX = 96;
/** Rows drawn beyond each edge of the screen, so that a scroll finds them ready. */
const OVERSCAN = 6;
const PADDING_START_PX = 24;
const NO_IDS: ReadonlySet<string> = new Set();
const estimateSize = () => ESTIMATED_ROW_PX;

type ScrollOptions = Parameters<typeof elementScroll>[1];

function prefersReducedMotion(): boolean {
  return typeof window.matchMedia === 'function' && window.matchMedia('(prefers-reduced-motion: reduce)').matches;
}

type ListOptions = Omit<
  VirtualizerOptions<HTMLDivElement, Element>,
  'observeElementRect' | 'observeElementOffset' | 'scrollToFn' | 'onChange'
> &
  Pick<VirtualizerOptions<HTMLDivElement, Element>, 'scrollToFn'>;

/**
 * The virtualiser, drawn again in a render of its own when the reader's
 * scrolling brings other rows into range. React's own binding draws those
 * inside the scroll event, so the rows' rendering, their layout and the
 * window's paint made one long task on each wheel step; the rows drawn beyond
 * each edge are there for the frame before that render.
 */
function useListVirtualizer(options: ListOptions): Virtualizer<HTMLDivElement, Element> {
  const [, rerender] = useReducer((count: number) => count + 1, 0);
  const resolved: VirtualizerOptions<HTMLDivElement, Element> = {
    observeElementRect,
    observeElementOffset,
    ...options,
    onChange: () => rerender(),
  };
  const [instance] = useState(() => new Virtualizer(resolved));
  instance.setOptions(resolved);
  useLayoutEffect(() => instance._didMount(), [instance]);
  useLayoutEffect(() => instance._willUpdate());
  return instance;
}

/** The messages, drawn only where they are visible, following the newest while the reader is near it. */
export function MessageList({
  messages,
  settling,
  renderMessage,
  followKey,
  followInputOf,
  onScroll,
  centreRequest,
}: MessageListProps) {
  const scrollRef = useRef<HTMLDivElement>(null);
  // A list opens following its newest message.
  const following = useRef(true);
  const previousTop = useRef(0);
  const ownTarget = useRef<number | undefined>(undefined);
  // The messages there when loading settled; their ids are read only once a message is added later.
  const seen = useRef<{ settled: readonly LocalChatMessage[]; ids?: Set<string> } | undefined>(undefined);
  // The first drawing of a list holds only the rows on screen; the rows just
  // beyond them follow after that frame is painted, in a task of their own.
  const [overscan, setOverscan] = useState(0);

  const moveTo = useCallback((element: HTMLElement, top: number) => {
    element.scrollTop = top;
    // Where it landed: the browser keeps the top within the list.
    ownTarget.current = element.scrollTop;
  }, []);

  const toBottom = useCallback(() => {
    const element = scrollRef.current;
    if (!element || !following.current) return;
    const bottom = element.scrollHeight - element.clientHeight;
    if (element.scrollTop < bottom - 1) moveTo(element, bottom);
  }, [moveTo]);

  // The list's own moves, so that they are not taken for the reader scrolling
  // away. Where the move lands is not read back: that would lay the list out
  // again for every row measured while the reader scrolls.
  const scrollToFn = useCallback(
    (offset: number, options: ScrollOptions, instance: Virtualizer<HTMLDivElement, Element>) => {
      ownTarget.current = offset + (options.adjustments ?? 0);
      elementScroll(offset, options, instance);
    },
    [],
  );

  // The same key function while the messages stay the same: a new one makes
  // the virtualiser lay out every row's place again, thousands of them, on
  // each draw of a scroll.
  const keyOf = useCallback((index: number) => messages[index]!.id, [messages]);

  const virtualizer = useListVirtualizer({
    count: messages.length,
    getScrollElement: () => scrollRef.current,
    estimateSize,
    overscan,
    // Room under the faded top edge, so the oldest message is never faded.
    paddingStart: PADDING_START_PX,
    getItemKey: keyOf,
    // The first rows drawn are the newest, where a following list opens.
    initialOffset: () => PADDING_START_PX + messages.length * ESTIMATED_ROW_PX,
    initialRect: { width: 0, height: typeof window === 'undefined' ? 0 : window.innerHeight },
    scrollToFn,
  });

  // Rows measured since the last draw change the list's height: a following
  // list stays at its bottom, before paint. Draws that only follow the
  // reader's scrolling leave it where the reader put it.
  const totalSize = virtualizer.getTotalSize();
  const drawnSize = useRef(totalSize);
  useLayoutEffect(() => {
    if (drawnSize.current === totalSize) return;
    drawnSize.current = totalSize;
    toBottom();
  });

  useLayoutEffect(() => {
    if (messages.length > 0) toBottom();
  }, [messages, followKey, toBottom]);

  // The composer and the cards under the list grow and shrink; a following list keeps its newest message in view.
  useEffect(() => {
    const element = scrollRef.current;
    if (!element || typeof ResizeObserver !== 'function') return;
    const observer = new ResizeObserver(() => toBottom());
    observer.observe(element);
    return () => observer.disconnect();
  }, [toBottom]);

  useEffect(() => {
    const input = followInputOf?.current;
    if (!input) return;
    input.addEventListener('input', toBottom);
    return () => input.removeEventListener('input', toBottom);
  }, [followInputOf, toBottom]);

  // A request may come before the list holds its message (the view draws the
  // session's changes on the next frame): it waits for it, and is met once, so
  // a list that changes later does not jump back.
  const centred = useRef<MessageListProps['centreRequest']>(undefined);
  useEffect(() => {
    if (!centreRequest || centred.current === centreRequest) return;
    const index = messages.findIndex((message) => message.id === centreRequest.messageId);
    if (index < 0) return;
    centred.current = centreRequest;
    if (centreRequest.unlessFollowing && following.current) return;
    following.current = false;
    virtualizer.scrollToIndex(index, { align: 'center' });
    // The virtualiser is read afresh on every render; the request and the messages decide.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [centreRequest, messages]);

  // Which messages are new: everything present when loading settles counts as already there.
  const animate = !settling && !prefersReducedMotion();
  // What was seen is kept apart from the drawing: reading it here never draws anything else.
  /* eslint-disable react-hooks/refs */
  const fresh = useMemo(() => {
    if (seen.current === undefined || settling) {
      seen.current = { settled: messages };
      return NO_IDS;
    }
    if (!animate || messages === seen.current.settled) return NO_IDS;
    const known = (seen.current.ids ??= new Set(seen.current.settled.map((message) => message.id)));
    const ids = new Set<string>();
    for (const message of messages) if (!known.has(message.id)) ids.add(message.id);
    return ids.size === 0 ? NO_IDS : ids;
  }, [messages, settling, animate]);
  /* eslint-enable react-hooks/refs */
  useEffect(() => {
    for (const id of fresh) seen.current?.ids?.add(id);
  }, [fresh]);

  const drawn = messages.length > 0;
  useEffect(() => {
    if (!drawn || overscan === OVERSCAN) return;
    let timer: number | undefined;
    const frame = requestAnimationFrame(() => {
      timer = window.setTimeout(() => setOverscan(OVERSCAN));
    });
    return () => {
      cancelAnimationFrame(frame);
      window.clearTimeout(timer);
    };
  }, [drawn, overscan]);

  return (
    // A message scrolled half out of view fades at the top edge instead of
    // ending in a hard cut that reads as a message without its sender. The
    // fade is drawn over the list: a mask on the scrolling box itself has the
    // page paint the whole list's height for it, many times the screen's.
    <div className="relative flex min-h-0 flex-1 flex-col">
      <div
        ref={scrollRef}
        id="message-list"
        role="log"
        aria-live="polite"
        aria-busy={settling}
        onScroll={() => {
          const element = scrollRef.current;
          if (element) {
            following.current = followsAfterScroll(element, {
              following: following.current,
              previousTop: previousTop.current,
              ownTarget: ownTarget.current,
            });
            previousTop.current = element.scrollTop;
          }
          onScroll?.();
        }}
        // Laid out and painted on its own, as are its rows: a row drawn or
        // measured while the reader scrolls lays out and paints that row and
        // the list's box, not the whole window around them.
        className="min-h-0 flex-1 overflow-y-auto [contain:strict]"
      >
        <div className="relative mx-auto w-full max-w-4xl" style={{ height: totalSize }}>
          {virtualizer.getVirtualItems().map((item) => {
            const message = messages[item.index]!;
            return (
              <div
                key={item.key}
                ref={virtualizer.measureElement}
                data-index={item.index}
                className={`absolute left-0 right-0 px-4 py-0.5 [contain:content] ${fresh.has(message.id) ? 'chat-message--new' : ''}`}
                style={{ transform: `translateY(${item.start}px)` }}
              >
                {renderMessage(message)}
              </div>
            );
          })}
        </div>
      </div>
      <div
        aria-hidden
        className="pointer-events-none absolute inset-x-0 top-0 h-6 bg-gradient-to-b from-surface to-transparent"
      />
    </div>
  );
}
