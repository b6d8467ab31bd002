#!/usr/bin/env node
// Builds, installs and relaunches a release of Brivet from this checkout.
// The application runs it in the checkout with one of two command lines:
//
//   node scripts/install-app.mjs build X.Y.Z [--install-deps]
//   node scripts/install-app.mjs relaunch X.Y.Z PID
//
// and, by hand, an executable already built from the tag vX.Y.Z can be
// installed without building again:
//
//   node scripts/install-app.mjs install X.Y.Z EXECUTABLE
//
// A release lives in the data directory, $XDG_DATA_HOME/app.brivet.desktop
// (default ~/.local/share/app.brivet.desktop), as "releases/X.Y.Z" (mode
// 0700) holding the executable "brivet" and "SHA256SUMS", the checksum list
// every start of the release is verified against. Beside the releases, a
// relaunched instance writes ".X.Y.Z.ready" (its process id) once it is up,
// and this script writes ".X.Y.Z.failed" (a sentence) when it did not come up.
//
// The application reads exactly two lines from this script: "Installed Brivet
// X.Y.Z at <folder>" after a build, and "Brivet relaunch ready" once the
// relaunch is verified and handed to a watcher that outlives this process.
import { spawn, spawnSync } from 'node:child_process';
import { createHash } from 'node:crypto';
import {
  chmodSync,
  closeSync,
  copyFileSync,
  existsSync,
  fsyncSync,
  lstatSync,
  mkdirSync,
  openSync,
  readdirSync,
  readFileSync,
  renameSync,
  rmSync,
  writeSync,
} from 'node:fs';
import { dirname, isAbsolute, join } from 'node:path';
import { fileURLToPath } from 'node:url';

const usage = [
  'Usage: node scripts/install-app.mjs build X.Y.Z [--install-deps]',
  '       node scripts/install-app.mjs relaunch X.Y.Z PID',
  '       node scripts/install-app.mjs install X.Y.Z EXECUTABLE',
].join('\n');

const releaseVersion = /^(0|[1-9][0-9]*)\.(0|[1-9][0-9]*)\.(0|[1-9][0-9]*)$/;
const processId = /^[1-9][0-9]*$/;
const executableName = 'brivet';
const checksumList = 'SHA256SUMS';
// How long the watcher waits for the old instance to quit, then for the new one to come up.
const quitLimitSeconds = 120;
const readyLimitSeconds = 60;

const scriptPath = fileURLToPath(import.meta.url);
const checkout = dirname(dirname(scriptPath));

class Refusal extends Error {}

function refuse(message, status) {
  process.stderr.write(`${message}\n`);
  process.exit(status);
}

function dataDir() {
  const xdg = process.env.XDG_DATA_HOME;
  if (xdg && isAbsolute(xdg)) return join(xdg, 'app.brivet.desktop');
  const home = process.env.HOME;
  if (!home || !isAbsolute(home)) throw new Refusal('HOME is not set to an absolute folder.');
  return join(home, '.local', 'share', 'app.brivet.desktop');
}

function cacheDir() {
  const xdg = process.env.XDG_CACHE_HOME;
  if (xdg && isAbsolute(xdg)) return join(xdg, 'app.brivet.desktop');
  const home = process.env.HOME;
  if (!home || !isAbsolute(home)) throw new Refusal('HOME is not set to an absolute folder.');
  return join(home, '.cache', 'app.brivet.desktop');
}

// A folder of ours that nobody else can enter, not a link to one.
function checkPrivateDir(dir) {
  const info = lstatSync(dir, { throwIfNoEntry: false });
  if (!info || !info.isDirectory()) throw new Refusal(`${dir} is not a folder.`);
  if (info.uid !== process.getuid()) throw new Refusal(`${dir} belongs to another user.`);
  if ((info.mode & 0o077) !== 0) throw new Refusal(`${dir} can be reached by other users.`);
}

function privateDir(dir) {
  mkdirSync(dir, { recursive: true, mode: 0o700 });
  const info = lstatSync(dir);
  if (info.isDirectory() && info.uid === process.getuid()) chmodSync(dir, 0o700);
  checkPrivateDir(dir);
  return dir;
}

function releasesDir() {
  return join(dataDir(), 'releases');
}

function markerPath(version, kind) {
  return join(releasesDir(), `.${version}.${kind}`);
}

// Whole or not at all: a reader never sees half a marker.
function writeMarker(version, kind, text) {
  const target = markerPath(version, kind);
  const temporary = `${target}.${process.pid}.tmp`;
  const fd = openSync(temporary, 'wx', 0o600);
  try {
    writeSync(fd, text);
    fsyncSync(fd);
  } finally {
    closeSync(fd);
  }
  renameSync(temporary, target);
}

function removeMarkers(version) {
  for (const kind of ['ready', 'failed']) rmSync(markerPath(version, kind), { force: true });
}

function sha256(path) {
  return createHash('sha256').update(readFileSync(path)).digest('hex');
}

// The release folder holds exactly the files its checksum list names, each
// ours, unchanged, and writable by nobody else.
function verifyRelease(dir) {
  checkPrivateDir(dir);
  const listPath = join(dir, checksumList);
  const listInfo = lstatSync(listPath, { throwIfNoEntry: false });
  if (!listInfo || !listInfo.isFile()) throw new Refusal(`${dir} has no ${checksumList}.`);
  const listed = new Map();
  for (const line of readFileSync(listPath, 'utf8').split('\n')) {
    if (line === '') continue;
    const match = /^([0-9a-f]{64}) {2}([^/\0]+)$/.exec(line);
    if (!match || match[2] === checksumList || listed.has(match[2])) {
      throw new Refusal(`${listPath} is damaged.`);
    }
    listed.set(match[2], match[1]);
  }
  if (!listed.has(executableName)) throw new Refusal(`${listPath} does not list ${executableName}.`);
  for (const name of readdirSync(dir)) {
    if (name !== checksumList && !listed.has(name)) throw new Refusal(`${join(dir, name)} is not part of the release.`);
  }
  for (const [name, digest] of listed) {
    const path = join(dir, name);
    const info = lstatSync(path, { throwIfNoEntry: false });
    if (!info || !info.isFile()) throw new Refusal(`${path} is missing or not a file.`);
    if (info.uid !== process.getuid() || (info.mode & 0o022) !== 0) {
      throw new Refusal(`${path} can be changed by other users.`);
    }
    if (sha256(path) !== digest) throw new Refusal(`${path} does not match its checksum.`);
  }
}

// Its files read-only from here on, so nothing changes them by accident
// between the check and the start; the folder stays 0700.
function lockRelease(dir) {
  checkPrivateDir(dir);
  for (const name of readdirSync(dir)) {
    const path = join(dir, name);
    if (lstatSync(path).isFile()) chmodSync(path, name === executableName ? 0o500 : 0o400);
  }
}

function install(version, executable) {
  const info = lstatSync(executable, { throwIfNoEntry: false });
  if (!info || !info.isFile()) throw new Refusal(`${executable} is not a built Brivet executable.`);
  const releases = privateDir(releasesDir());
  const target = join(releases, version);
  const staging = join(releases, `.${version}.staging-${process.pid}`);
  rmSync(staging, { recursive: true, force: true });
  mkdirSync(staging, { mode: 0o700 });
  chmodSync(staging, 0o700);
  const installed = join(staging, executableName);
  copyFileSync(executable, installed);
  chmodSync(installed, 0o700);
  const list = openSync(join(staging, checksumList), 'wx', 0o600);
  writeSync(list, `${sha256(installed)}  ${executableName}\n`);
  fsyncSync(list);
  closeSync(list);
  verifyRelease(staging);
  lockRelease(staging);

  // A release of the same version installed before is replaced whole.
  const replaced = join(releases, `.${version}.replaced-${process.pid}`);
  if (existsSync(target)) renameSync(target, replaced);
  renameSync(staging, target);
  rmSync(replaced, { recursive: true, force: true });
  removeMarkers(version);
  process.stdout.write(`Installed Brivet ${version} at ${target}\n`);
}

function run(program, args, options = {}) {
  const result = spawnSync(program, args, {
    stdio: ['ignore', 'inherit', 'inherit'],
    ...options,
  });
  if (result.error) throw new Refusal(`Could not run ${program}: ${result.error.message}`);
  if (result.status !== 0) throw new Refusal(`${program} ${args.join(' ')} failed with status ${result.status}.`);
}

function build(version, installDeps) {
  const tags = spawnSync('git', ['tag', '--points-at', 'HEAD'], {
    cwd: checkout,
    encoding: 'utf8',
  });
  if (tags.status !== 0 || !tags.stdout.split('\n').includes(`v${version}`)) {
    throw new Refusal(`HEAD of ${checkout} is not tagged v${version}: the build would carry another version.`);
  }
  // The working tree is what CMake compiles (new sources are picked up by
  // folder), so a change not committed would be installed under the tag.
  const status = spawnSync('git', ['status', '--porcelain'], { cwd: checkout, encoding: 'utf8' });
  if (status.status !== 0) {
    const why = status.error ? status.error.message : status.stderr.trim();
    throw new Refusal(`Could not check ${checkout} for uncommitted changes: ${why}`);
  }
  if (status.stdout !== '') {
    throw new Refusal(
      `The desktop checkout ${checkout} contains uncommitted changes. Commit or move them before building Brivet ${version}.`,
    );
  }
  if (installDeps) run(join(checkout, 'scripts', 'install-deps.sh'), [], { cwd: checkout });
  const buildDir = join(privateDir(cacheDir()), 'release-build');
  process.stdout.write(`Building Brivet ${version} in ${buildDir}\n`);
  run('cmake', [
    '-S',
    checkout,
    '-B',
    buildDir,
    '-G',
    'Ninja',
    '-Wno-dev',
    '-DCMAKE_BUILD_TYPE=RelWithDebInfo',
    '-DBRIVET_BUILD_TESTS=OFF',
    `-DBRIVET_EXPECTED_VERSION=${version}`,
  ]);
  run('cmake', ['--build', buildDir, '--target', executableName]);
  install(version, join(buildDir, executableName));
}

function isRunning(pid) {
  try {
    process.kill(pid, 0);
  } catch (error) {
    if (error.code === 'ESRCH') return false;
  }
  // A process that ended but was not reaped yet is gone all the same.
  try {
    const stat = readFileSync(`/proc/${pid}/stat`, 'utf8');
    return stat.slice(stat.lastIndexOf(')') + 2, stat.lastIndexOf(')') + 3) !== 'Z';
  } catch {
    return false;
  }
}

// The new instance writes its process id once it is up.
function isReady(version) {
  try {
    return processId.test(readFileSync(markerPath(version, 'ready'), 'utf8'));
  } catch {
    return false;
  }
}

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

function relaunch(version, pid) {
  // Whoever can write the releases folder could swap the release between its
  // check and its start, or plant its markers.
  checkPrivateDir(releasesDir());
  const dir = join(releasesDir(), version);
  lockRelease(dir);
  verifyRelease(dir);
  removeMarkers(version);
  // The watcher waits for this instance to quit, so it must outlive this
  // process and the application alike.
  const watcher = spawn(process.execPath, [scriptPath, 'watch', version, pid], {
    detached: true,
    stdio: 'ignore',
    cwd: checkout,
  });
  watcher.unref();
  process.stdout.write('Brivet relaunch ready\n');
}

async function watch(version, pid) {
  const fail = (sentence) => writeMarker(version, 'failed', sentence);
  const dir = join(releasesDir(), version);
  let deadline = Date.now() + quitLimitSeconds * 1000;
  while (isRunning(Number(pid))) {
    if (Date.now() > deadline) {
      fail(
        `Brivet ${version} was not started: the running Brivet (process ${pid}) did not quit within ${quitLimitSeconds} seconds.`,
      );
      return;
    }
    await sleep(100);
  }
  try {
    checkPrivateDir(releasesDir());
    verifyRelease(dir);
  } catch (error) {
    fail(`Brivet ${version} was not started: ${error.message}`);
    return;
  }
  const started = spawn(join(dir, executableName), ['--brivet-deployment', version], {
    detached: true,
    stdio: 'ignore',
    cwd: process.env.HOME && isAbsolute(process.env.HOME) ? process.env.HOME : '/',
  });
  let ended = null;
  started.on('error', (error) => (ended = `Brivet ${version} could not be started: ${error.message}`));
  started.on('exit', (code, signal) => {
    ended =
      signal === null
        ? `Brivet ${version} quit with status ${code} before it came up.`
        : `Brivet ${version} was ended by signal ${signal} before it came up.`;
  });
  deadline = Date.now() + readyLimitSeconds * 1000;
  while (Date.now() <= deadline) {
    if (isReady(version)) {
      started.unref();
      return;
    }
    if (ended !== null) {
      fail(ended);
      return;
    }
    await sleep(100);
  }
  started.unref();
  fail(`Brivet ${version} did not come up within ${readyLimitSeconds} seconds.`);
}

async function main() {
  const [mode, version, ...rest] = process.argv.slice(2);
  if (!['build', 'relaunch', 'install', 'watch'].includes(mode)) refuse(usage, 64);
  if (version === undefined || !releaseVersion.test(version)) {
    refuse(
      `Not a release version: ${version ?? '(none)'}. Give three numbers such as 1.8.3, without "v".\n${usage}`,
      64,
    );
  }
  if (mode === 'build' && !(rest.length === 0 || (rest.length === 1 && rest[0] === '--install-deps'))) {
    refuse(usage, 64);
  }
  if ((mode === 'relaunch' || mode === 'watch') && (rest.length !== 1 || !processId.test(rest[0]))) refuse(usage, 64);
  if (mode === 'install' && rest.length !== 1) refuse(usage, 64);
  for (const marker of ['CMakeLists.txt', 'ui/package.json']) {
    if (!existsSync(join(checkout, marker))) refuse(`This is not a Brivet checkout: ${checkout} has no ${marker}.`, 66);
  }
  try {
    if (mode === 'build') build(version, rest.length === 1);
    if (mode === 'install') install(version, rest[0]);
    if (mode === 'relaunch') relaunch(version, rest[0]);
    if (mode === 'watch') await watch(version, rest[0]);
  } catch (error) {
    if (error instanceof Refusal) refuse(error.message, 1);
    refuse(`Brivet ${version}: ${error.message}`, 1);
  }
}

await main();
