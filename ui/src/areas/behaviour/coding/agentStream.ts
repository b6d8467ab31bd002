// Turns the JSON lines Codex and Claude print into what a reply or a panel
// shows: text, reasoning, tool and file activity, the final result, errors.
// Lines that are not JSON are shown raw.
import { isPlainObject } from '../../data/journal/records';

export type AgentName = 'codex' | 'claude';
export type AgentStreamName = 'stdout' | 'stderr';

export type StreamEventKind = 'raw' | 'text' | 'reasoning' | 'result' | 'tool' | 'file' | 'error';
export interface StreamEvent {
  kind: StreamEventKind;
  text: string;
}

const ICON_WARNING =
  /\bWARN\s+codex_skills::interface:\s+ignoring interface\.icon_(small|large): icon path with '\.\.' must resolve under plugin assets\//;
const MODEL_HINT =
  'Hint: the installed codex CLI may be older than the model named in ~/.codex/config.toml. Run `codex update` or set a different model.';

/** A harmless Codex start-up warning that is dropped from the display. */
export function isCodexIconWarning(line: string): boolean {
  return ICON_WARNING.test(line);
}

function text(value: unknown): string {
  return typeof value === 'string' ? value : '';
}

function objectLine(line: string): Record<string, unknown> | null | undefined {
  if (!line.startsWith('{')) return undefined;
  try {
    const value: unknown = JSON.parse(line);
    return isPlainObject(value) ? value : null;
  } catch {
    return undefined;
  }
}

function codexError(message: string): StreamEvent {
  const names = /model/i.test(message) && /not found|not supported|metadata/i.test(message);
  return { kind: 'error', text: names ? `${message}\n${MODEL_HINT}` : message };
}

function codexEvents(event: Record<string, unknown>): StreamEvent[] {
  const type = event.type;
  if (type === 'error') return [codexError(text(event.message) || 'Codex reported an error.')];
  if (type === 'turn.failed') {
    const error = isPlainObject(event.error) ? event.error : {};
    return [codexError(text(error.message) || 'Codex turn failed.')];
  }
  const item = event.item;
  if (!isPlainObject(item)) return [];
  const itemType = item.type;
  if (itemType === 'error') return [codexError(text(item.message) || 'Codex reported an error.')];
  if (type === 'item.completed' && itemType === 'agent_message') return [{ kind: 'text', text: text(item.text) }];
  if (type === 'item.completed' && itemType === 'reasoning') return [{ kind: 'reasoning', text: text(item.text) }];
  if (type === 'item.started' && itemType === 'command_execution') {
    return [{ kind: 'tool', text: `Run: ${text(item.command)}` }];
  }
  if (type === 'item.completed' && itemType === 'command_execution') {
    const code = item.exit_code;
    if (typeof code !== 'number' || code === 0) return [];
    const output = text(item.aggregated_output).trim();
    const label = `Command exited with ${code}: ${text(item.command)}`;
    return [{ kind: 'tool', text: output ? `${label}\n${output}` : label }];
  }
  if (type === 'item.completed' && itemType === 'file_change') {
    const changes = Array.isArray(item.changes) ? item.changes : [];
    return changes.filter(isPlainObject).map((change) => ({
      kind: 'file' as const,
      text: `${text(change.kind) || 'edit'} ${text(change.path)}`,
    }));
  }
  if (type === 'item.started' && itemType === 'mcp_tool_call') {
    return [{ kind: 'tool', text: `Tool: ${text(item.server)}/${text(item.tool)}` }];
  }
  return [];
}

const FILE_TOOLS = new Set(['Edit', 'Write', 'MultiEdit']);

function toolLabel(name: string, input: Record<string, unknown>): string {
  const command = text(input.command);
  if (command) return `${name}: ${command}`;
  const path = [input.file_path, input.path, input.notebook_path].map(text).find((value) => value !== '');
  if (path) return `${name}: ${path}`;
  const pattern = text(input.pattern);
  if (pattern) return `${name}: ${pattern}`;
  return name;
}

function isBlank(value: string): boolean {
  return value.trim() === '';
}

function claudeEvents(event: Record<string, unknown>): StreamEvent[] {
  if (event.type === 'assistant') {
    const message = isPlainObject(event.message) ? event.message : {};
    const content = Array.isArray(message.content) ? message.content : [];
    return content.filter(isPlainObject).flatMap((block): StreamEvent[] => {
      if (block.type === 'text' && !isBlank(text(block.text))) return [{ kind: 'text', text: text(block.text) }];
      if (block.type === 'tool_use') {
        const name = text(block.name);
        const input = isPlainObject(block.input) ? block.input : {};
        return [{ kind: FILE_TOOLS.has(name) ? 'file' : 'tool', text: toolLabel(name, input) }];
      }
      if (block.type === 'thinking' && !isBlank(text(block.thinking))) {
        return [{ kind: 'reasoning', text: text(block.thinking) }];
      }
      return [];
    });
  }
  if (event.type === 'result') {
    const subtype = text(event.subtype);
    if (event.is_error === true || subtype.startsWith('error')) {
      return [{ kind: 'error', text: text(event.result) || `Claude ended with ${subtype || 'an error'}.` }];
    }
    const result = text(event.result);
    return isBlank(result) ? [] : [{ kind: 'result', text: result }];
  }
  return [];
}

/** The display events of one output line of an agent. */
export function parseAgentStreamLine(agent: AgentName, stream: AgentStreamName, line: string): StreamEvent[] {
  const trimmed = line.trim();
  if (trimmed === '') return [];
  if (stream === 'stderr') {
    if (agent === 'codex' && isCodexIconWarning(trimmed)) return [];
    return [{ kind: 'raw', text: trimmed }];
  }
  const event = objectLine(trimmed);
  if (event === undefined) return [{ kind: 'raw', text: trimmed }];
  if (event === null) return [];
  return agent === 'codex' ? codexEvents(event) : claudeEvents(event);
}

/** The agent's session id from a line of its standard output, if the line carries one. */
export function agentSessionId(agent: AgentName, stream: AgentStreamName, line: string): string | undefined {
  if (stream !== 'stdout') return undefined;
  const event = objectLine(line.trim());
  if (!event) return undefined;
  const id = agent === 'codex' ? (event.type === 'thread.started' ? event.thread_id : undefined) : event.session_id;
  const trimmed = typeof id === 'string' ? id.trim() : '';
  return trimmed === '' ? undefined : trimmed;
}
