// A behavior tree as the text a Brivet's system prompt carries. The tree is
// never run by code: the model reads this text and follows it, so the text
// names every scenario and decision by a short number and spells out where
// each branch leads. Rendering skips what it cannot read; it never throws.
import { isPlainObject } from '../../data/journal/records';

type Loose = Record<string, unknown>;

const MAX_NESTING = 8;

const HEADER =
  'Scenario guidance (evaluate root scenarios independently; evaluate a nested scenario only when reached from a matched parent; follow all applicable actions):';
const DECISION_RULE =
  'For each decision, evaluate its condition and follow exactly one branch: Yes when true, No when false. Evaluate nested nodes only when reached on that branch.';
const TOOL_RULE =
  'Call tools only when available and permitted. If unavailable, explain the limitation; never claim a tool ran.';
const EMPTY_LINKED = 'No scenarios are defined yet.';

function loose(value: unknown): Loose {
  return isPlainObject(value) ? value : {};
}

function arrayOf(value: unknown): Loose[] {
  return Array.isArray(value) ? value.map(loose) : [];
}

/** Trimmed, with every run of white space as one space. */
function collapsed(value: unknown): string {
  return typeof value === 'string' ? value.trim().replace(/\s+/g, ' ') : '';
}

function isNumbered(node: Loose): boolean {
  return node.kind === 'scenario' || node.kind === 'decision';
}

function levelText(level: Loose, depth: number): string {
  if (depth > MAX_NESTING) return '';
  const nodes = arrayOf(level.nodes);
  if (nodes.length === 0) return '';
  const edges = arrayOf(level.edges);
  const subflows = arrayOf(level.subflows);

  const numbers = new Map<unknown, string>();
  for (const node of nodes) if (isNumbered(node) && !numbers.has(node.id)) numbers.set(node.id, `S${numbers.size + 1}`);
  const byId = new Map<unknown, Loose>();
  for (const node of nodes) if (!byId.has(node.id)) byId.set(node.id, node);
  const linkedById = new Map<unknown, Loose>();
  for (const subflow of subflows) if (!linkedById.has(subflow.id)) linkedById.set(subflow.id, subflow);
  const entered = new Set(edges.map((edge) => edge.target));

  const step = (edge: Loose): string | undefined => {
    const target = byId.get(edge.target);
    if (!target) return undefined;
    if (isNumbered(target)) return `also evaluate ${numbers.get(target.id)}`;
    if (target.kind === 'pointer') {
      const linked = linkedById.get(target.targetFlowId);
      const name = linked && typeof linked.name === 'string' ? linked.name : 'missing behavior';
      return `open linked behavior ${JSON.stringify(name)} and evaluate its scenarios only now`;
    }
    if (target.kind === 'tool') return `tool ${JSON.stringify(collapsed(target.tool))}: ${collapsed(target.text)}`;
    if (target.kind === 'response') return `respond: ${collapsed(target.text)}`;
    return undefined;
  };

  const lines = [HEADER];
  const roots = nodes.filter((node) => isNumbered(node) && !entered.has(node.id));
  lines.push(`Root scenarios: ${roots.map((node) => numbers.get(node.id)).join(', ')}.`);
  if (nodes.some((node) => node.kind === 'decision')) lines.push(DECISION_RULE);
  for (const node of nodes) {
    if (!isNumbered(node)) continue;
    const decides = node.kind === 'decision';
    const steps: string[] = [];
    for (const edge of edges) {
      if (edge.source !== node.id) continue;
      const text = step(edge);
      if (text === undefined) continue;
      steps.push(decides ? `${edge.branch === 'yes' ? 'Yes' : 'No'} → ${text}` : text);
    }
    const verb = decides ? 'decide whether' : 'when';
    lines.push(`${numbers.get(node.id)} ${verb} ${collapsed(node.text)} → ${steps.join('; ')}`);
  }
  if (nodes.some((node) => node.kind === 'tool')) lines.push(TOOL_RULE);

  const pointed = new Set(nodes.filter((node) => node.kind === 'pointer').map((node) => node.targetFlowId));
  for (const subflow of subflows) {
    if (!pointed.has(subflow.id)) continue;
    const name = JSON.stringify(typeof subflow.name === 'string' ? subflow.name : '');
    lines.push(
      `Linked behavior ${name} (pointer target ${String(subflow.id)}; evaluate only when a connected pointer is reached):`,
    );
    lines.push(levelText(subflow, depth + 1) || EMPTY_LINKED);
  }
  return lines.join('\n');
}

/** The prompt text of a behavior tree; "" for an absent or empty tree. */
export function behaviorTreeText(tree: unknown): string {
  return levelText(loose(tree), 0);
}
