// Whether the message list keeps to its newest message.

export const FOLLOW_THRESHOLD_PX = 80;

export function isNearBottom(element: { scrollTop: number; clientHeight: number; scrollHeight: number }): boolean {
  return element.scrollHeight - element.scrollTop - element.clientHeight <= FOLLOW_THRESHOLD_PX;
}
