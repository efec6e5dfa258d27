// A daemon (`kiv serve`) for the npm peers (ws, grpc-js), which
// come from the folder scripts/http-peers.sh installs them in.

import { spawn } from 'node:child_process';
import { existsSync, mkdirSync, mkdtempSync, rmSync } from 'node:fs';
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
export const PROTO_ROOT = process.env.KIV_PROTO_ROOT;

// A `kiv serve` in a fresh $T; `args` may name '$T'. Resolves once every
// readiness line (the listeners', then the parent socket's) is printed.
export async function startDaemon(args, env = {}, prepare = () => {}) {
  const folder = mkdtempSync(join(tmpdir(), 'kiv-api-node-'));
  prepare(folder);
  const runtime = join(folder, 'r');
  mkdirSync(runtime, { mode: 0o700 });
  const fullArgs = ['serve', ...args.map((a) => a.replaceAll('$T', folder))];
  const childEnv = { ...process.env, XDG_RUNTIME_DIR: runtime, HOME: folder, ...env };
  delete childEnv.KIV_ENDPOINT;
  delete childEnv.KIV_DISCOVERY_FILE;
  const child = spawn(process.env.KIV_BIN, fullArgs, { stdio: ['ignore', 'pipe', 'pipe'], env: childEnv });
  let errors = '';
  child.stderr.on('data', (chunk) => { errors += chunk; });
  const expected = args.filter((a) => a === '--listen').length + 1;
  const lines = await new Promise((resolve, reject) => {
    const seen = [];
    const reader = createInterface({ input: child.stdout });
    reader.on('line', (line) => {
      seen.push(line);
      if (seen.length === expected) resolve(seen);
    });
    child.once('exit', (code) => reject(new Error(`probe exited ${code}: ${errors}`)));
  });
  const endpoints = lines.map((l) => l.slice('kiv serve: '.length));
  const tcp = endpoints.find((e) => e.startsWith('http://'));
  return {
    folder,
    endpoints,
    address: tcp?.slice('http://'.length),
    stop() {
      if (child.exitCode === null) child.kill('SIGKILL');
      rmSync(folder, { recursive: true, force: true });
    },
  };
}

// The transport messages, encoded by hand (field number and wire type).
function varint(n) {
  const out = [];
  let v = BigInt(n) & 0xffffffffffffffffn;
  do {
    let byte = Number(v & 0x7fn);
    v >>= 7n;
    if (v) byte |= 0x80;
    out.push(byte);
  } while (v);
  return Buffer.from(out);
}
function field(number, bytes) {
  const data = Buffer.isBuffer(bytes) ? bytes : Buffer.from(bytes);
  return Buffer.concat([varint((number << 3) | 2), varint(data.length), data]);
}
export function openMessage({ credential, service, method, runnerClass, deviceId, runId }) {
  const parts = [];
  if (credential) parts.push(field(1, credential));
  if (service) parts.push(field(2, service));
  if (method) parts.push(field(3, method));
  if (runnerClass) parts.push(field(4, runnerClass));
  if (deviceId !== undefined) parts.push(field(5, deviceId));
  if (runId !== undefined) parts.push(field(6, runId));
  return field(1, Buffer.concat(parts));
}
export const inputMessage = (payload) => field(2, payload.length ? field(1, payload) : Buffer.alloc(0));
export const HALF_CLOSE = Buffer.from('1a00', 'hex');

function readVarint(data, offset) {
  let value = 0n;
  let shift = 0n;
  for (;;) {
    const byte = data[offset++];
    value |= BigInt(byte & 0x7f) << shift;
    shift += 7n;
    if (!(byte & 0x80)) return [value, offset];
  }
}

// The fields of one message: [number, value (BigInt or Buffer)] in order.
function fields(data) {
  const out = [];
  for (let offset = 0; offset < data.length;) {
    const [key, next] = readVarint(data, offset);
    offset = next;
    const number = Number(key >> 3n);
    if ((key & 7n) === 0n) {
      const [value, after] = readVarint(data, offset);
      out.push([number, value]);
      offset = after;
    } else {
      const [length, after] = readVarint(data, offset);
      out.push([number, data.subarray(after, after + Number(length))]);
      offset = after + Number(length);
    }
  }
  return out;
}

// Decodes a ServerMessage: { ready } | { output: Buffer } | { end: { code, message } }.
export function decodeServer(buffer) {
  const [[tag, body]] = fields(Buffer.from(buffer));
  if (tag === 1) return { ready: true };
  if (tag === 2) return { output: fields(body).find(([n]) => n === 1)?.[1] ?? Buffer.alloc(0) };
  let code = 0;
  let message = '';
  for (const [n, value] of fields(body)) {
    if (n === 1) code = Number(BigInt.asIntN(32, value));
    if (n === 2) message = value.toString();
  }
  return { end: { code, message } };
}
