// The texts sent with a Chief of Staff panel run: the agent's prompt, the plan
// seed of its coordination file, the commit message of its changes, and the
// prompt of a debugging session in a terminal.
import {
  AGENT_LABELS,
  partsText,
  shortTitle,
  type AgentEntry,
  type ElementReference,
  type Part,
  type PanelAgent,
  type UserEntry,
} from './panelThreads';

const pad = (value: number, width = 2) => String(value).padStart(width, '0');

/** "codex-20250314-091502-k3f9": the agent, the local date and time, and a random tail. */
export function makeRunId(agent: PanelAgent, now = new Date(), random = Math.random): string {
  const date = `${now.getFullYear()}${pad(now.getMonth() + 1)}${pad(now.getDate())}`;
  const time = `${pad(now.getHours())}${pad(now.getMinutes())}${pad(now.getSeconds())}`;
  const tail = random().toString(36).slice(2, 6);
  return `${agent}-${date}-${time}-${tail}`;
}

export function referenceLines(references: readonly ElementReference[]): string[] {
  return references.map((reference) => {
    let line = `- ${reference.selector}`;
    if (reference.text !== '') line += ` \u2014 "${reference.text}"`;
    if (reference.content !== undefined) line += `\n  Element content: ${JSON.stringify(reference.content)}`;
    return line;
  });
}

export const ATTACHMENT_LINE = 'Attached files (read these files; inspect images as visual references):';

/** The request's parts with the attached files' paths after its text. */
export function withAttachments(parts: readonly Part[], attachments: readonly string[]): Part[] {
  if (attachments.length === 0) return [...parts];
  const list = attachments.map((path) => JSON.stringify(path)).join('\n');
  return [...parts, { kind: 'text', value: `\n\n${ATTACHMENT_LINE}\n${list}` }];
}

export interface PromptInput {
  root: string | undefined;
  runId: string;
  parts: readonly Part[];
  references: readonly ElementReference[];
  earlierRequests: readonly UserEntry[];
  agent: PanelAgent;
}

const TECHNOLOGY =
  'The desktop app is a C++ program with a GTK and WebKitGTK window host around a React and TypeScript interface built with Vite and CMake; its interface lives in ui/src/ (main component in ui/src/main.tsx and stylesheet in ui/src/index.css) with the directories kit/ and shell/ beside its areas and screens, and its native side in src/.';

export function runPrompt(input: PromptInput): string {
  const root = input.root ?? '.';
  const lines = [
    `You are the workspace coding assistant for the Brivet app. The Chief of staff is a separate appointed Brivet; this coding tool has no reporting appointment. Your workspace root is ${root}, the Brivet desktop app's own repository; its mobile project, when present, is app/. Discover the relevant project before making changes; each may have its own Git repository and agent guidance. ${TECHNOLOGY} Apply the user's request directly to the code with minimal, focused edits that match the existing style. Run focused checks. The panel will commit and version your edits, then deploy desktop and mobile changes. For an iOS native runtime change, increment the Expo app version in app/app.json so OTA updates target the new runtime. Preserve that Expo version for OTA-only changes. Leave commit, signing, publishing and installation to the panel.`,
    'Discover files from the workspace root with rg --files. Only pass existing directories to searches; optional directories such as .agents may not exist. A search with no matches is recoverable: adjust the search and continue.',
  ];
  if (input.references.length > 0) {
    lines.push(
      '',
      'The user is looking at the running app and pointed at these rendered UI elements. Each is a CSS selector into the live DOM followed by its visible text. Find the JSX in ui/src/ that renders each one; the request below refers to them in [brackets].',
      ...referenceLines(input.references),
    );
  } else lines.push('');
  if (input.earlierRequests.length > 0) {
    lines.push(
      '',
      'Earlier in this same thread the user already asked for (and the code may reflect):',
      ...input.earlierRequests.slice(-3).map((entry) => `- ${partsText(entry.parts).replace(/\s+/g, ' ').trim()}`),
    );
  } else lines.push('');
  const id = input.runId;
  lines.push(
    '',
    '## Working alongside other agents',
    '',
    `Your run id is \`${id}\`. Other coding agents may be editing this repository at the same time, each launched from the same panel. Before you change any code:`,
    '',
    '1. Read `.brivet/agents/PROTOCOL.md`.',
    `2. Read every file in \`.brivet/agents/active/\` except your own (\`active/${id}.md\`): they describe what the others are doing, their status, and the files they expect to touch.`,
    '3. Decide, per the protocol, whether to proceed, coordinate, wait, or stop a conflicting run, and record that decision under `## Coordination` in your own active file.',
    `4. Fill in \`## Plan\` and \`## Files I expect to touch\` in \`active/${id}.md\` and change its header to \`status: working\` before your first edit, so agents that start after you can read it.`,
    '',
    `Before each major step, check your inbox \`.brivet/agents/messages/${id}/\` and honor any stop request. When you finish, set \`status: done\` and add \`## Outcome\` to your active file. Do not commit: the panel commits exactly the files your run changed.`,
    '',
    `Request (sent via the ${AGENT_LABELS[input.agent]} workspace code panel):`,
    partsText(input.parts).trim(),
  );
  return lines.join('\n');
}

export interface SeedInput {
  runId: string;
  agent: PanelAgent;
  threadTitle: string;
  fullAccess: boolean;
  parts: readonly Part[];
  references: readonly ElementReference[];
  now?: Date;
}

export function planSeed(input: SeedInput): string {
  const references = referenceLines(input.references);
  return [
    '---',
    `run: ${input.runId}`,
    `agent: ${AGENT_LABELS[input.agent]}`,
    `thread: ${input.threadTitle}`,
    `started: ${(input.now ?? new Date()).toISOString()}`,
    `access: ${input.fullAccess ? 'full' : 'limited'}`,
    'status: planned',
    '---',
    '',
    '## Request',
    '',
    partsText(input.parts).trim(),
    '',
    '## Referenced UI elements',
    '',
    ...(references.length > 0 ? references : ['- none']),
    '',
    '## Coordination',
    '',
    '_(agent fills in: proceed / coordinate / wait / stop, and why)_',
    '',
    '## Plan',
    '',
    '_(agent fills in before its first edit)_',
    '',
    '## Files I expect to touch',
    '',
    '- _(agent fills in)_',
    '',
  ].join('\n');
}

export function commitMessage(input: Omit<SeedInput, 'fullAccess' | 'now'>): string {
  const text = partsText(input.parts).trim();
  const summary = shortTitle(text, 64).replace(/\u2026$/, '...');
  const body = [text];
  if (input.references.length > 0) body.push('', 'Referenced UI elements:', ...referenceLines(input.references));
  body.push('', `Thread: ${input.threadTitle}`, `Run: ${input.runId}`, 'Via: Brivet workspace code');
  return `${AGENT_LABELS[input.agent]}: ${summary}\n\n${body.join('\n')}`;
}

const collapse = (text: string) => text.replace(/\s+/g, ' ').trim();

/** The opening prompt of an interactive session that picks up an ended run. */
export function debugPrompt(input: {
  root: string | undefined;
  entry: AgentEntry;
  request: UserEntry | undefined;
}): string {
  const { entry, request } = input;
  const label = AGENT_LABELS[entry.agent];
  const lines = [
    `I'm debugging a failed run from the Brivet desktop app's workspace code panel. The panel runs a coding agent non-interactively (\`codex exec --json\` or \`claude -p --output-format stream-json\`) inside the Brivet workspace (${input.root ?? '.'}) to edit any of its projects. The desktop UI lives in ui/src/.`,
    '',
    `Original request (sent to ${label} with ${request?.fullAccess ? 'full' : 'limited'} access):`,
    request ? partsText(request.parts).trim() : '(unknown)',
  ];
  if (request && request.references.length > 0) {
    lines.push(
      '',
      'Referenced UI elements (CSS selectors into the rendered DOM):',
      ...referenceLines(request.references),
    );
  }
  lines.push('', `Outcome: ${entry.status}${entry.exitCode !== null ? ` (exit code ${entry.exitCode})` : ''}.`);
  const errors = entry.events.filter((event) => event.kind === 'error');
  lines.push(
    errors.length > 0
      ? `Errors reported:\n${errors.map((event) => `- ${event.text}`).join('\n')}`
      : 'Errors reported: No explicit error message was captured.',
  );
  const recent = entry.events.slice(-40);
  lines.push(
    '',
    'Run log (most recent events):',
    ...(recent.length > 0
      ? recent.map((event) => `- [${event.kind}] ${collapse(event.text).slice(0, 300)}`)
      : ['- (empty)']),
    '',
    'Please work out what went wrong. If the cause is in this repository or in how the panel invokes the CLI (see src/agent_runs/panel_runs.cpp and ui/src/chiefPanel/ChiefPanel.tsx), fix it. Then carry out the original request.',
  );
  return lines.join('\n');
}
