import { Chip } from '@heroui/react';
import type { RemoteTool, RemoteWorkspaceProbe } from '../../../native/projectRecords';

const TOOL_NAMES = { codex: 'Codex', claude: 'Claude' } as const;
const ACCESS_LABELS: Record<string, string> = {
  'read-only': 'Read only',
  'workspace-write': 'Workspace write',
  'full-access': 'Full access',
};

function ToolEntry({ id, tool, found }: { id: string; tool: keyof typeof TOOL_NAMES; found?: RemoteTool }) {
  const available = found !== undefined && found.supportedAccess.length > 0 && !found.unavailableReason;
  const status = available ? 'CLI available' : found ? 'Unavailable' : 'Not found';
  return (
    <li id={`${id}-tool-${tool}`} className="flex flex-col gap-1 px-3 py-2">
      <div className="flex items-center gap-2">
        <span className="text-sm font-medium text-foreground">{TOOL_NAMES[tool]}</span>
        <Chip size="sm" variant="flat" color={available ? 'success' : 'default'}>
          {status}
        </Chip>
        {found && (
          <span className="text-xs text-default-500">
            {found.version === 'unknown' ? 'Version not reported' : found.version}
          </span>
        )}
      </div>
      {found?.unavailableReason && <p className="text-xs text-default-500">{found.unavailableReason}</p>}
      {available && (
        <p className="text-xs text-default-500">
          Access modes: {found.supportedAccess.map((access) => ACCESS_LABELS[access]).join(', ')}.
        </p>
      )}
    </li>
  );
}

/** What a check of an SSH host (and folder) found. */
export function RemoteWorkspaceResult({ id, result }: { id: string; result: RemoteWorkspaceProbe }) {
  const { host, platform, canonicalPath, gitRoot, tools } = result;
  return (
    <section id={id} className="remote-workspace-result flex flex-col gap-3" aria-label="Remote workspace check">
      <h3 className="flex flex-wrap items-center gap-2 text-sm font-normal text-foreground">
        <Chip size="sm" color="success" variant="flat">
          Connection checked
        </Chip>
        <span>
          {host} · {platform}
        </span>
      </h3>
      {canonicalPath && (
        <p className="text-sm text-default-600">
          Repository: <code className="break-all font-mono text-xs">{`${host}:${canonicalPath}`}</code>
        </p>
      )}
      {gitRoot && gitRoot !== canonicalPath && (
        <p className="text-sm text-default-600">
          Git root: <code className="break-all font-mono text-xs">{gitRoot}</code>
        </p>
      )}
      <ul
        aria-label="Tools on this host"
        className="remote-workspace-tools flex flex-col divide-y divide-divider rounded-medium border border-divider"
      >
        {(['codex', 'claude'] as const).map((tool) => (
          <ToolEntry key={tool} id={id} tool={tool} found={tools.find((entry) => entry.tool === tool)} />
        ))}
      </ul>
      <p className="remote-workspace-note text-xs text-default-500">
        Tool authentication has not been checked. Sign in to Codex or Claude on {host} before running tasks. This
        computer’s tool sign-in is separate.
      </p>
    </section>
  );
}
