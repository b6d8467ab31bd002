// Whether the message list keeps to its newest message.

export const FOLLOW_THRESHOLD_PX = 80;

export interface ScrollBox {
  scrollTop: number;
  clientHeight: number;
  scrollHeight: number;
}

export function isNearBottom(element: ScrollBox): boolean {
  return element.scrollHeight - element.scrollTop - element.clientHeight <= FOLLOW_THRESHOLD_PX;
}

/** What the list knows when a scroll event arrives. */
export interface ScrollMoment {
  following: boolean;
  /** Where the list stood at the previous scroll event. */
  previousTop: number;
  /** Where the list last moved itself (to its bottom, or to keep a row in place as rows were measured). */
  ownTarget: number | undefined;
}

/**
 * Following after a scroll: a list within 80 px of its bottom follows; only a
 * move up that the list did not make itself stops it. Rows measured taller
 * than their estimate push the bottom away without anyone scrolling, and the
 * list's own moves land wherever the rows are measured to be: neither is the
 * person leaving the newest message.
 */
export function followsAfterScroll(element: ScrollBox, moment: ScrollMoment): boolean {
  if (isNearBottom(element)) return true;
  const ownMove = moment.ownTarget !== undefined && Math.abs(element.scrollTop - moment.ownTarget) <= 1;
  if (!ownMove && element.scrollTop < moment.previousTop) return false;
  return moment.following;
}
