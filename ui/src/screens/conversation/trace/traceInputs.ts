// How a saved request reads in the trace viewer: its prompt, its messages one
// by one, or its JSON.

export type TraceInputs =
  | { kind: 'text'; text: string }
  | { kind: 'messages'; sections: { title: string; text: string }[] }
  | { kind: 'json'; text: string };

export function prettyJson(value: unknown): string {
  return value === undefined ? 'null' : (JSON.stringify(value, null, 2) ?? 'null');
}

function isRecord(value: unknown): value is Record<string, unknown> {
  return typeof value === 'object' && value !== null && !Array.isArray(value);
}

function messageText(message: unknown): string {
  if (isRecord(message) && typeof message.content === 'string') return message.content;
  if (isRecord(message) && Array.isArray(message.content)) {
    const parts = message.content.filter(
      (part): part is { type: 'text'; text: string } =>
        isRecord(part) && part.type === 'text' && typeof part.text === 'string',
    );
    if (parts.length === message.content.length && parts.length > 0) return parts.map((part) => part.text).join('\n\n');
  }
  return prettyJson(message);
}

export function traceInputs(body: unknown): TraceInputs {
  if (typeof body === 'string') return { kind: 'text', text: body };
  if (isRecord(body) && typeof body.prompt === 'string') return { kind: 'text', text: body.prompt };
  if (isRecord(body) && Array.isArray(body.messages)) {
    return {
      kind: 'messages',
      sections: body.messages.map((message, index) => ({
        title: `${isRecord(message) && typeof message.role === 'string' && message.role !== '' ? message.role : 'Message'} · ${index + 1}`,
        text: messageText(message),
      })),
    };
  }
  return { kind: 'json', text: prettyJson(body) };
}

export function traceCountLabel(count: number): string {
  return `${count} captured ${count === 1 ? 'request' : 'requests'}`;
}
