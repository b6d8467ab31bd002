// The two example usage scripts offered in the usage card. Both allow a
// request unless it is a CLI run and two already ran in the last hour.
export const NODE_EXAMPLE = `const chunks = [];
process.stdin.on('data', (chunk) => chunks.push(chunk));
process.stdin.on('end', () => {
  const ctx = JSON.parse(Buffer.concat(chunks).toString('utf8'));
  const blocked = ctx.action === 'cli' && ctx.usage.cliRunsHour >= 2;
  const decision = { allow: !blocked, maxOutputTokens: 1000 };
  if (blocked) decision.reason = 'At most two CLI runs per hour';
  process.stdout.write(JSON.stringify(decision));
});
`;

export const PYTHON_EXAMPLE = `import json
import sys

ctx = json.load(sys.stdin)
blocked = ctx["action"] == "cli" and ctx["usage"]["cliRunsHour"] >= 2
print(json.dumps({
    "allow": not blocked,
    "maxOutputTokens": 1000,
    "reason": "At most two CLI runs per hour" if blocked else None,
}))
`;

export function isExampleSource(source: string): boolean {
  return source === NODE_EXAMPLE || source === PYTHON_EXAMPLE;
}

/** The example for an executable: Python's when its name mentions python in any case. */
export function exampleFor(executable: string): string {
  return /python/i.test(executable) ? PYTHON_EXAMPLE : NODE_EXAMPLE;
}
