/**
 * The text to show for a failure: an error's message, or the value itself as
 * text (native commands reject with their sentence as a plain string).
 */
export function errorMessage(error: unknown): string {
  if (error instanceof Error) return error.message;
  // DOMException and errors from other realms are not always `instanceof Error`.
  if (typeof error === 'object' && error !== null && typeof (error as { message?: unknown }).message === 'string') {
    return (error as { message: string }).message;
  }
  return String(error);
}
