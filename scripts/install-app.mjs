#!/usr/bin/env node
// Builds, installs and relaunches a release of Brivet from this checkout.
// The application runs it in the checkout with one of two command lines:
//
//   node scripts/install-app.mjs build X.Y.Z [--install-deps]
//   node scripts/install-app.mjs relaunch X.Y.Z PID
//
// This first version checks its command line and the checkout, and then says
// plainly that building and relaunching releases is not available yet: it
// never prints "Installed Brivet ..." or "Brivet relaunch ready", so the
// application never takes a release for installed.
import { existsSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';

const usage = [
  'Usage: node scripts/install-app.mjs build X.Y.Z [--install-deps]',
  '       node scripts/install-app.mjs relaunch X.Y.Z PID',
].join('\n');

const releaseVersion = /^(0|[1-9][0-9]*)\.(0|[1-9][0-9]*)\.(0|[1-9][0-9]*)$/;
const processId = /^[1-9][0-9]*$/;

function refuse(message, status) {
  process.stderr.write(`${message}\n`);
  process.exit(status);
}

const [mode, version, ...rest] = process.argv.slice(2);
const checkout = dirname(dirname(fileURLToPath(import.meta.url)));

if (mode !== 'build' && mode !== 'relaunch') refuse(usage, 64);
if (version === undefined || !releaseVersion.test(version)) {
  refuse(`Not a release version: ${version ?? '(none)'}. Give three numbers such as 1.8.3, without "v".\n${usage}`, 64);
}
if (mode === 'build' && !(rest.length === 0 || (rest.length === 1 && rest[0] === '--install-deps'))) {
  refuse(usage, 64);
}
if (mode === 'relaunch' && (rest.length !== 1 || !processId.test(rest[0]))) refuse(usage, 64);
for (const marker of ['CMakeLists.txt', 'ui/package.json']) {
  if (!existsSync(join(checkout, marker))) refuse(`This is not a Brivet checkout: ${checkout} has no ${marker}.`, 66);
}

if (mode === 'build') {
  refuse(
    `Building and installing release ${version} from this checkout is not available yet. ` +
      'Build and start Brivet with `make run` in the checkout instead.',
    69,
  );
}
refuse(
  `Relaunching into release ${version} is not available yet: no release is installed by this checkout. ` +
    'Quit Brivet and start it again with `make run`.',
  69,
);
