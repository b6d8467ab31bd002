import { useVirtualizer } from '@tanstack/react-virtual';
import { useCallback, useEffect, useLayoutEffect, useRef, type ReactNode } from 'react';
import type { LocalChatMessage } from '../journal/records';
import { isNearBottom } from './followBottom';

export interface MessageListProps {
  messages: readonly LocalChatMessage[];
  /** Loading or importing: messages that appear now are not new. */
  settling: boolean;
  renderMessage: (message: LocalChatMessage) => ReactNode;
  /** Anything that should keep the list at its bottom when it changes while following. */
  followKey: unknown;
  onScroll?: () => void;
  /** A message to bring to the middle of the list; a new request object asks again. */
  centreRequest?: { messageId: string };
}

function prefersReducedMotion(): boolean {
  return typeof window.matchMedia === 'function' && window.matchMedia('(prefers-reduced-motion: reduce)').matches;
}

/** The messages, drawn only where they are visible, following the newest while the reader is near it. */
export function MessageList({
  messages,
  settling,
  renderMessage,
  followKey,
  onScroll,
  centreRequest,
}: MessageListProps) {
  const scrollRef = useRef<HTMLDivElement>(null);
  const following = useRef(true);
  const seen = useRef<Set<string> | undefined>(undefined);

  const toBottom = useCallback(() => {
    const element = scrollRef.current;
    if (element && following.current) element.scrollTop = element.scrollHeight;
  }, []);

  // The list reads the virtualiser afresh on every render; nothing memoises what it returns.
  // eslint-disable-next-line react-hooks/incompatible-library
  const virtualizer = useVirtualizer({
    count: messages.length,
    getScrollElement: () => scrollRef.current,
    estimateSize: () => 96,
    overscan: 6,
    // Room under the faded top edge, so the oldest message is never faded.
    paddingStart: 24,
    getItemKey: (index) => messages[index]!.id,
    // Sizes become known as messages are measured; a following list stays at the bottom through that.
    onChange: () => requestAnimationFrame(toBottom),
  });

  useLayoutEffect(() => {
    if (following.current && messages.length > 0) {
      virtualizer.scrollToIndex(messages.length - 1, { align: 'end' });
      toBottom();
    }
  }, [messages, followKey, virtualizer, toBottom]);

  useEffect(() => {
    if (!centreRequest) return;
    const index = messages.findIndex((message) => message.id === centreRequest.messageId);
    if (index < 0) return;
    following.current = false;
    virtualizer.scrollToIndex(index, { align: 'center' });
    // Only the request matters here: a list that changes later must not jump back.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [centreRequest]);

  // Which messages are new: everything present when loading settles counts as already there.
  const animate = !settling && !prefersReducedMotion();
  if (seen.current === undefined || settling) seen.current = new Set(messages.map((message) => message.id));
  const fresh = animate
    ? messages.filter((message) => !seen.current!.has(message.id)).map((message) => message.id)
    : [];
  useEffect(() => {
    for (const id of fresh) seen.current?.add(id);
  });

  return (
    <div
      ref={scrollRef}
      id="message-list"
      role="log"
      aria-live="polite"
      aria-busy={settling}
      onScroll={() => {
        const element = scrollRef.current;
        if (element) following.current = isNearBottom(element);
        onScroll?.();
      }}
      // A message scrolled half out of view fades at the top edge instead of
      // ending in a hard cut that reads as a message without its sender.
      className="min-h-0 flex-1 overflow-y-auto [mask-image:linear-gradient(to_bottom,transparent,black_1.5rem)]"
    >
      <div className="relative mx-auto w-full max-w-4xl" style={{ height: virtualizer.getTotalSize() }}>
        {virtualizer.getVirtualItems().map((item) => {
          const message = messages[item.index]!;
          return (
            <div
              key={item.key}
              ref={virtualizer.measureElement}
              data-index={item.index}
              className={`absolute left-0 right-0 px-4 py-0.5 ${fresh.includes(message.id) ? 'chat-message--new' : ''}`}
              style={{ transform: `translateY(${item.start}px)` }}
            >
              {renderMessage(message)}
            </div>
          );
        })}
      </div>
    </div>
  );
}
