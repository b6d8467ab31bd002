import { useEffect, useRef, type RefObject } from 'react';
import { followsAfterScroll, type ScrollMoment } from '../../kit/followBottom';

/**
 * Keeps a scrolling list at its bottom as `content` changes, unless the person
 * has scrolled up; a new `start` (another thread, a new entry) follows again.
 * The move waits for the next frame, so a run streaming many batches a frame
 * lays the list out once for it instead of once per batch.
 */
export function useFollowBottom(list: RefObject<HTMLElement | null>, start: unknown, content: unknown): void {
  const moment = useRef<ScrollMoment & { frame: number }>({
    following: true,
    previousTop: 0,
    ownTarget: undefined,
    frame: 0,
  });

  useEffect(() => {
    const element = list.current;
    if (!element) return;
    const state = moment.current;
    const onScroll = () => {
      state.following = followsAfterScroll(element, state);
      state.previousTop = element.scrollTop;
    };
    element.addEventListener('scroll', onScroll, { passive: true });
    return () => {
      element.removeEventListener('scroll', onScroll);
      cancelAnimationFrame(state.frame);
      state.frame = 0;
    };
  }, [list]);

  useEffect(() => {
    moment.current.following = true;
  }, [start]);

  useEffect(() => {
    const state = moment.current;
    if (!state.following || state.frame !== 0) return;
    state.frame = requestAnimationFrame(() => {
      state.frame = 0;
      const element = list.current;
      if (!element || !state.following) return;
      element.scrollTop = element.scrollHeight - element.clientHeight;
      state.ownTarget = element.scrollTop;
      state.previousTop = element.scrollTop;
    });
  }, [content, start, list]);
}
