// A throw-away OpenSSH server on a free loopback port for the remote-workspace
// tests: host and user keys made here, strict host-key checking with a test
// known-hosts file, and the alias "loopback-host" in a test ssh_config. The
// remote account's home is "remote" in the test HOME, with the fake `codex`
// and `claude` on its search path and a Git repository to probe.
import { execFileSync, spawn, type ChildProcess } from 'node:child_process';
import { chmodSync, copyFileSync, existsSync, mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { createConnection, createServer } from 'node:net';
import { userInfo } from 'node:os';
import { join, resolve } from 'node:path';
import type { Home } from '../harness';
import { git } from './agentHome';

const fakeAgent = resolve(__dirname, '../../../tests/agent_runs/fakes/fake_agent.sh');
const sshd = '/usr/sbin/sshd';

export interface LoopbackSsh {
  alias: string;
  repository: string;
  stop(): void;
}

export const sshdInstalled = existsSync(sshd);

function freePort(): Promise<number> {
  return new Promise((resolvePort, reject) => {
    const server = createServer();
    server.listen(0, '127.0.0.1', () => {
      const address = server.address();
      server.close(() =>
        typeof address === 'object' && address ? resolvePort(address.port) : reject(new Error('no port')),
      );
    });
  });
}

function accepts(port: number): Promise<boolean> {
  return new Promise((done) => {
    const socket = createConnection({ host: '127.0.0.1', port }, () => {
      socket.destroy();
      done(true);
    });
    socket.on('error', () => done(false));
  });
}

/** Prepares the HOME (before the application starts) and starts sshd. */
export async function startLoopbackSsh(home: Home): Promise<LoopbackSsh> {
  const keys = join(home.root, 'keys');
  const remote = join(home.root, 'remote');
  const repository = join(remote, 'work', 'repo');
  mkdirSync(keys, { recursive: true, mode: 0o700 });
  for (const name of ['host_key', 'user_key']) {
    execFileSync('/usr/bin/ssh-keygen', ['-q', '-t', 'ed25519', '-N', '', '-C', 'brivet-e2e', '-f', join(keys, name)]);
  }
  copyFileSync(join(keys, 'user_key.pub'), join(keys, 'authorized_keys'));
  const port = await freePort();
  writeFileSync(join(keys, 'known_hosts'), `[127.0.0.1]:${port} ${readFileSync(join(keys, 'host_key.pub'), 'utf8')}`);
  writeFileSync(
    join(keys, 'sshd_config'),
    [
      `Port ${port}`,
      'ListenAddress 127.0.0.1',
      `HostKey ${join(keys, 'host_key')}`,
      'PidFile none',
      'UsePAM no',
      'StrictModes no',
      `AuthorizedKeysFile ${join(keys, 'authorized_keys')}`,
      'PasswordAuthentication no',
      'KbdInteractiveAuthentication no',
      'PermitRootLogin prohibit-password',
      'LogLevel ERROR',
      // The account's real home stays untouched: the worker's store goes to the test's "host".
      `SetEnv HOME=${remote}`,
      '',
    ].join('\n'),
  );
  if (process.getuid?.() === 0) mkdirSync('/run/sshd', { recursive: true });
  const server: ChildProcess = spawn(sshd, ['-D', '-e', '-f', join(keys, 'sshd_config')], { stdio: 'ignore' });

  mkdirSync(join(remote, '.local/bin'), { recursive: true });
  for (const name of ['codex', 'claude']) copyFileSync(fakeAgent, join(remote, '.local/bin', name));
  chmodSync(remote, 0o700);
  mkdirSync(repository, { recursive: true });
  writeFileSync(join(home.root, '.gitconfig'), '[user]\n\tname = Test Person\n\temail = test@example.com\n');
  writeFileSync(join(repository, 'README.md'), 'readme\n');
  git(repository, home, 'init', '-q', '-b', 'main');
  git(repository, home, 'add', '-A');
  git(repository, home, 'commit', '-q', '-m', 'start');

  mkdirSync(join(home.root, '.ssh'), { recursive: true, mode: 0o700 });
  writeFileSync(
    join(home.root, '.ssh/config'),
    [
      'Host loopback-host',
      '  HostName 127.0.0.1',
      `  Port ${port}`,
      `  User ${userInfo().username}`,
      `  IdentityFile ${join(keys, 'user_key')}`,
      '  IdentitiesOnly yes',
      `  UserKnownHostsFile ${join(keys, 'known_hosts')}`,
      '  GlobalKnownHostsFile /dev/null',
      '  LogLevel ERROR',
      '',
    ].join('\n'),
  );
  // ssh reads the configuration of the account's passwd home, not of HOME:
  // this wrapper points it at the test's file and changes nothing else.
  mkdirSync(join(home.root, '.local/bin'), { recursive: true });
  const wrapper = join(home.root, '.local/bin/ssh');
  writeFileSync(wrapper, '#!/bin/sh\nexec /usr/bin/ssh -F "$HOME/.ssh/config" "$@"\n');
  chmodSync(wrapper, 0o700);

  const deadline = Date.now() + 10_000;
  while (!(await accepts(port))) {
    if (Date.now() > deadline || server.exitCode !== null) throw new Error('sshd did not start');
    await new Promise((r) => setTimeout(r, 50));
  }
  return { alias: 'loopback-host', repository, stop: () => server.kill('SIGKILL') };
}
