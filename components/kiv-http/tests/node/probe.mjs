// Starting kiv-http-probe for the npm peers; the peers themselves come from
// the folder scripts/http-peers.sh installs them in ($KIV_HTTP_PEERS).

import { spawn } from 'node:child_process';
import { existsSync, mkdtempSync, rmSync } from 'node:fs';
import { createRequire } from 'node:module';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { createInterface } from 'node:readline';

const peers = process.env.KIV_HTTP_PEERS;
if (!peers || !existsSync(join(peers, '.installed'))) {
  console.log(`skipped: the npm peers are not installed in ${peers} (the npm registry could not be reached)`);
  process.exit(77);
}
export const peer = createRequire(join(peers, 'package.json'));
export const PEERS = peers;
export const PROTO_ROOT = process.env.KIV_PROTO_ROOT;

// A probe in a fresh folder, and the one line it printed once it listens.
export async function startProbe(...args) {
  const folder = mkdtempSync(join(tmpdir(), 'kiv-http-node-'));
  const child = spawn(process.env.KIV_HTTP_PROBE, args.map((a) => a.replace('$T', folder)), {
    stdio: ['ignore', 'pipe', 'pipe'],
  });
  let errors = '';
  child.stderr.on('data', (chunk) => { errors += chunk; });
  const line = await new Promise((resolve, reject) => {
    const lines = createInterface({ input: child.stdout });
    lines.once('line', resolve);
    child.once('exit', (code) => reject(new Error(`probe ${args[0]} exited ${code}: ${errors}`)));
  });
  return {
    line,
    child,
    folder,
    errors: () => errors,
    stop() {
      if (child.exitCode === null) child.kill('SIGKILL');
      rmSync(folder, { recursive: true, force: true });
    },
  };
}

// `listen` and `forward`: the TCP address and the Unix socket.
export async function startListening(mode = 'listen') {
  const probe = await startProbe(mode, '$T');
  const [address, socket] = probe.line.split(' ');
  return { ...probe, address, socket, port: Number(address.split(':')[1]) };
}

// `pipe`: the inherited server behind one Unix socket (one connection).
export async function startPiped() {
  const folder = mkdtempSync(join(tmpdir(), 'kiv-http-node-pipe-'));
  const probe = await startProbe('pipe', join(folder, 'r.sock'));
  return { ...probe, path: probe.line, stop() { probe.stop(); rmSync(folder, { recursive: true, force: true }); } };
}
