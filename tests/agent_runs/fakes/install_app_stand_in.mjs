// A stand-in for a checkout's scripts/install-app.mjs: it records how it was
// started in $HOME/install-calls/<pid>.json and prints the line the
// application waits for.
//   build X.Y.Z [--install-deps]   prints "Installed Brivet X.Y.Z at ..."
//   relaunch X.Y.Z PID             answers as $HOME/relaunch-answer says:
//                                  "ready", "silent" (nothing) or "hang"
import { mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';

const home = process.env.HOME;
const [mode, version] = process.argv.slice(2);
mkdirSync(join(home, 'install-calls'), { recursive: true });
writeFileSync(
  join(home, 'install-calls', `${process.pid}.json`),
  JSON.stringify({
    argv: process.argv.slice(2),
    cwd: process.cwd(),
    desktopDir: process.env.BRIVET_DESKTOP_DIR ?? null,
    projectDir: process.env.BRIVET_PROJECT_DIR ?? null,
    path: process.env.PATH ?? null,
  }),
);

if (mode === 'build') {
  process.stdout.write(`compiling ${version}\nInstalled Brivet ${version} at ${home}/releases/${version}\n`);
} else {
  let answer = 'silent';
  try {
    answer = readFileSync(join(home, 'relaunch-answer'), 'utf8').trim();
  } catch {}
  if (answer === 'ready') process.stdout.write('Brivet relaunch ready\n');
  if (answer === 'hang') setInterval(() => {}, 1000);
}
