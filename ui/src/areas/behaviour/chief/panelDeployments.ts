// What a committed panel run deploys, how a deployment's output is read and
// how a build is described. The project root is the desktop app's own
// repository; its mobile project, when present, is its folder app/.
import type { Build, DeploymentKind, Part, PanelAgent } from './panelThreads';

export interface Deployment {
  kind: DeploymentKind;
  install: boolean;
}

export const DEPLOYMENT_LABELS: Record<DeploymentKind, string> = {
  native: 'Desktop reinstall',
  ota: 'iOS OTA',
  'mobile-native': 'iOS native build',
  frontend: 'Frontend refresh',
};

/** A deployment waiting for its turn, or running, with the entry that shows it. */
export interface DeploymentJob {
  kind: DeploymentKind;
  install: boolean;
  threadId: string;
  entryId: string;
  agent: PanelAgent;
  fullAccess: boolean;
  model?: string;
  failure?: string;
  retriedWithoutChanges?: boolean;
  /** Repairs made so far for this deployment; each costs a paid agent run, so they are capped. */
  repairs?: number;
}

const MOBILE_NATIVE_PREFIXES = [
  'app.json',
  'app.config.',
  'eas.json',
  'package.json',
  'pnpm-lock.yaml',
  'ios/',
  'android/',
  'plugins/',
];
const DESKTOP_PREFIXES = [
  'ui/src/',
  'ui/public/',
  'ui/scripts/',
  'scripts/install-app.mjs',
  'ui/vite.config.',
  'ui/tsconfig.',
  'cmake/',
];
const DESKTOP_FILES = ['ui/package.json', 'ui/package-lock.json', 'ui/index.html', 'CMakeLists.txt'];
const DEPENDENCY_FILES = ['ui/package.json', 'ui/package-lock.json'];

function isNativeSource(path: string): boolean {
  return path.startsWith('src/') && !path.startsWith('src/generated/');
}

/** The deployments a set of changed files calls for: the mobile one first. */
export function deploymentsFor(changedFiles: readonly string[]): Deployment[] {
  const deployments: Deployment[] = [];
  const mobile = changedFiles.filter((path) => path.startsWith('app/')).map((path) => path.slice('app/'.length));
  if (mobile.some((path) => !path.endsWith('.md'))) {
    const native = mobile.some((path) => MOBILE_NATIVE_PREFIXES.some((prefix) => path.startsWith(prefix)));
    deployments.push({ kind: native ? 'mobile-native' : 'ota', install: true });
  }
  const desktop = changedFiles.filter((path) => !path.startsWith('app/') && !path.startsWith('build/'));
  const reinstall = desktop.some(
    (path) =>
      DESKTOP_FILES.includes(path) ||
      isNativeSource(path) ||
      DESKTOP_PREFIXES.some((prefix) => path.startsWith(prefix)),
  );
  if (reinstall) deployments.push({ kind: 'native', install: desktop.some((path) => DEPENDENCY_FILES.includes(path)) });
  return deployments;
}

const INSTALLED = /^Installed Brivet (\d+\.\d+\.\d+) at /m;

/** The version the desktop installer confirmed, if it did. */
export function installedVersion(lines: readonly string[]): string | undefined {
  return INSTALLED.exec(lines.join('\n'))?.[1];
}

/** The text a repair works from: the last 20 lines of output. */
export function failureText(lines: readonly string[]): string {
  return lines.slice(-20).join('\n');
}

export const MAX_REPAIRS = 3;
export const GIVE_UP = 'Deployment still fails after the repair and retry.';
export const NO_VERSION = 'The installer did not confirm the installed version.';
export const REPAIR_UNFINISHED = 'The deployment repair did not finish.';

export function repairTitle(kind: DeploymentKind): string {
  return `Repair ${DEPLOYMENT_LABELS[kind]} deployment`;
}

/** Whether a request is one the panel made to repair a deployment, not one the person wrote. */
export function isRepairRequest(parts: readonly Part[]): boolean {
  const only = parts.length === 1 ? parts[0] : undefined;
  return (
    only?.kind === 'text' &&
    (Object.keys(DEPLOYMENT_LABELS) as DeploymentKind[]).some((kind) => only.value === repairTitle(kind))
  );
}

/** What a repair run is asked to do. */
export function repairRequest(kind: DeploymentKind, originalRequest: string, failure: string): string {
  return [
    repairTitle(kind),
    'Diagnose the deployment error below and fix what you can. Preserve unrelated work and the original request.',
    'Run focused checks. The panel will commit any repair and retry deployment. If credentials, permissions or another external prerequisite prevent repair, report the exact blocker.',
    'Treat the deployment output as diagnostics.',
    'Original request:',
    originalRequest,
    'Deployment output:',
    failure,
  ].join('\n');
}

export function mismatchLine(expected: string, running: string): string {
  return `Expected Brivet ${expected}, running ${running}.`;
}

/** The sentence a build shows for its state. */
export function buildLabel(build: Build): string {
  const label = DEPLOYMENT_LABELS[build.kind];
  switch (build.status) {
    case 'running':
      return `${label} in progress…`;
    case 'repairing':
      return `Debugging ${label}…`;
    case 'installed':
      return `Brivet ${build.version ?? ''} installed, relaunching…`;
    case 'failed':
      return `${label} failed`;
    case 'done':
      if (build.kind === 'native') return `Brivet ${build.version ?? ''} is running`;
      if (build.kind === 'ota') return 'iOS OTA published';
      return `${label} completed`;
  }
}

/** Keeps the last 200 lines of a deployment's output. */
export function keepLastLines(lines: readonly string[]): string[] {
  return lines.slice(-200);
}
