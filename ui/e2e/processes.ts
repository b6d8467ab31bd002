// What /proc tells about the application's processes: when one started, its
// descendants (the web processes WebKit starts), and their memory.
import { readFileSync, readdirSync } from 'node:fs';

const CLOCK_TICKS_PER_SECOND = 100;

/** The fields of /proc/<pid>/stat after the command name, which may itself hold spaces. */
function statFields(pid: number): string[] | undefined {
  try {
    const stat = readFileSync(`/proc/${pid}/stat`, 'utf8');
    return stat.slice(stat.lastIndexOf(')') + 2).split(' ');
  } catch {
    return undefined;
  }
}

function commandName(pid: number): string | undefined {
  try {
    return readFileSync(`/proc/${pid}/comm`, 'utf8').trim();
  } catch {
    return undefined;
  }
}

/** What a process is doing, for a report: its name, state and the kernel call it waits in. */
export function describeProcess(pid: number): string {
  let waitsIn = '?';
  try {
    waitsIn = readFileSync(`/proc/${pid}/wchan`, 'utf8').trim() || 'running';
  } catch {
    // gone, or not ours to read
  }
  return `${commandName(pid) ?? '?'} ${pid} (${statFields(pid)?.[0] ?? '?'}, ${waitsIn})`;
}

function allPids(): number[] {
  return readdirSync('/proc')
    .filter((name) => /^\d+$/.test(name))
    .map(Number);
}

export function childrenOf(pid: number): number[] {
  return allPids().filter((candidate) => statFields(candidate)?.[1] === String(pid));
}

export function descendantsOf(pid: number): number[] {
  const found: number[] = [];
  for (const child of childrenOf(pid)) found.push(child, ...descendantsOf(child));
  return found;
}

/** The child of a process with the given command name (at most 15 characters, as the kernel keeps it). */
export function childNamed(parent: number, name: string): number | undefined {
  return childrenOf(parent).find((pid) => commandName(pid) === name.slice(0, 15));
}

/** The first descendant of a process with the given command name, as `childNamed` compares it. */
export function descendantNamed(ancestor: number, name: string): number | undefined {
  return descendantsOf(ancestor).find((pid) => commandName(pid) === name.slice(0, 15));
}

/** WebKit's web process among an application's descendants. */
export const webProcessOf = (appPid: number) => descendantNamed(appPid, 'WebKitWebProcess');

/** When the process started, in milliseconds since the epoch (to the kernel's clock tick). */
export function processStartEpochMs(pid: number): number {
  const startTicks = Number(statFields(pid)?.[19]);
  return bootEpochMs() + (startTicks / CLOCK_TICKS_PER_SECOND) * 1000;
}

/**
 * When the machine booted, in milliseconds since the epoch, to 10 ms: now less
 * the uptime. /proc/stat's btime is cut to whole seconds, which would add up to
 * a second to every time measured from a process's start.
 */
function bootEpochMs(): number {
  const uptimeSeconds = Number(readFileSync('/proc/uptime', 'utf8').split(' ')[0]);
  return Date.now() - uptimeSeconds * 1000;
}

/** A process as it was seen: its pid may be reused once it has gone, its start tick may not. */
export interface ProcessIdentity {
  pid: number;
  name: string;
  startTicks: string;
}

export function identityOf(pid: number): ProcessIdentity | undefined {
  const name = commandName(pid);
  const startTicks = statFields(pid)?.[19];
  return name === undefined || startTicks === undefined ? undefined : { pid, name, startTicks };
}

/** Still running: not gone, not a zombie left unreaped, and not another process under a reused pid. */
export function isRunning(process: ProcessIdentity): boolean {
  const fields = statFields(process.pid);
  return fields !== undefined && fields[0] !== 'Z' && fields[19] === process.startTicks;
}

function kilobytes(file: string, field: string): number {
  try {
    return Number(new RegExp(`^${field}:\\s+(\\d+) kB$`, 'm').exec(readFileSync(file, 'utf8'))?.[1] ?? 0);
  } catch {
    return 0;
  }
}

export interface Memory {
  processes: { pid: number; name: string; rssMiB: number; pssMiB: number }[];
  /** Resident memory added up; pages shared between the processes count once per process. */
  rssMiB: number;
  /** Proportional set size added up: shared pages divided among their sharers, so nothing counts twice. */
  pssMiB: number;
}

export function memoryOf(pids: number[]): Memory {
  // A process that has exited meanwhile has no memory to count.
  const running = pids.filter((pid) => commandName(pid) !== undefined);
  const processes = running.map((pid) => ({
    pid,
    name: commandName(pid) as string,
    rssMiB: kilobytes(`/proc/${pid}/status`, 'VmRSS') / 1024,
    pssMiB: kilobytes(`/proc/${pid}/smaps_rollup`, 'Pss') / 1024,
  }));
  return {
    processes,
    rssMiB: processes.reduce((sum, process) => sum + process.rssMiB, 0),
    pssMiB: processes.reduce((sum, process) => sum + process.pssMiB, 0),
  };
}

/** The machine's load averages over 1, 5 and 15 minutes: figures taken on a busy machine read slower. */
export function loadAverages(): number[] {
  return readFileSync('/proc/loadavg', 'utf8').split(' ').slice(0, 3).map(Number);
}
