// The WebSocket invoke transport with the npm `ws` client.
// Run as `node test_websocket.mjs` (exit code 77: the peers are not installed).

import { test, after, before } from 'node:test';
import assert from 'node:assert/strict';
import { writeFileSync } from 'node:fs';
import { join } from 'node:path';
import http from 'node:http';
import { spawnSync } from 'node:child_process';
import { peer, startDaemon, openMessage, inputMessage, HALF_CLOSE, decodeServer } from './daemon.mjs';

const WebSocket = peer('ws');
const TEST_RUNNER = process.env.KIV_TEST_RUNNER;
const daemons = [];
// A zero-duration motion plan at (10, 20) with an empty curve.
const ZERO_PLAN = Buffer.from('0a340a140a1209000000000000244011000000000000344012020a001a1209000000000000f03f'
  + '11000000000000f03f22040a001078', 'hex');
after(() => daemons.forEach((d) => d.stop()));

function manifest(folder, name, runnerClass, environment) {
  const path = join(folder, name);
  const config = { executable: TEST_RUNNER, ...(environment ? { environment } : {}) };
  writeFileSync(path, JSON.stringify({ runner_class: runnerClass, runtime: { type: 'executable', config } }));
  return path;
}

// Everything the daemon sends until it closes: raw messages (hex) and the close code.
function session(address, headers = {}) {
  const socket = new WebSocket(`ws://${address}/apis/kiv/runtime/v1/invoke`, { headers });
  const received = [];
  const done = new Promise((resolve, reject) => {
    socket.on('message', (data, binary) => received.push({ hex: Buffer.from(data).toString('hex'), binary }));
    socket.on('close', (code) => resolve({ messages: received, code }));
    socket.on('error', reject);
  });
  const opened = new Promise((resolve, reject) => {
    socket.once('open', resolve);
    socket.once('unexpected-response', (request, response) => reject(new Error(`status ${response.statusCode}`)));
    socket.once('error', reject);
  });
  return { socket, opened, done, received };
}

const endHex = (code, text) => {
  const message = Buffer.from(text);
  const body = Buffer.concat([Buffer.from([0x08, code]), Buffer.from([0x12, message.length]), message]);
  return Buffer.concat([Buffer.from([0x1a, body.length]), body]).toString('hex');
};

let loopback;
let folder;
before(async () => {
  loopback = await startDaemon(['--listen', 'http://127.0.0.1:0', '--listen', 'unix://$T/k.sock', '--no-discovery',
    '--store-root', '$T/s', '--runner-provider', '$T/tc.json'], {}, (folder) => manifest(folder, 'tc.json', 'test.child'));
  daemons.push(loopback);
  folder = loopback.folder;
});

test('the first message must be a binary Open', async () => {
  let s = session(loopback.address);
  await s.opened;
  s.socket.ping();
  let { messages, code } = await s.done;
  assert.deepEqual(messages.map((m) => m.hex), ['1a3a08031236' + Buffer.from('first WebSocket message must be a binary ClientMessage').toString('hex')]);
  assert.equal(code, 1005);

  s = session(loopback.address);
  await s.opened;
  s.socket.send(Buffer.alloc(0), { binary: true });
  ({ messages } = await s.done);
  assert.deepEqual(messages.map((m) => m.hex), ['1a2908031225' + Buffer.from('first ClientMessage must contain Open').toString('hex')]);

  s = session(loopback.address);
  await s.opened;
  s.socket.send(Buffer.alloc(70000), { binary: true });
  ({ messages } = await s.done);
  assert.deepEqual(messages, []);
});

test('no Open within 10 seconds ends the operation', async () => {
  const s = session(loopback.address);
  await s.opened;
  const { messages } = await s.done;
  assert.deepEqual(messages.map((m) => decodeServer(Buffer.from(m.hex, 'hex'))),
    [{ end: { code: 4, message: 'WebSocket Open not received within 10 seconds' } }]);
});

test('a Unix socket answers the upgrade 426 and a foreign origin 403', async () => {
  const status = await new Promise((resolve, reject) => {
    const request = http.request({ socketPath: join(folder, 'k.sock'), path: '/apis/kiv/runtime/v1/invoke',
      headers: { connection: 'Upgrade', upgrade: 'websocket', 'sec-websocket-version': '13', 'sec-websocket-key': 'dGhlIHNhbXBsZSBub25jZQ==' } });
    request.on('response', (response) => resolve(response.statusCode));
    request.on('upgrade', () => resolve(101));
    request.on('error', reject);
    request.end();
  });
  assert.equal(status, 426);
  const s = session(loopback.address, { Origin: 'http://evil.example' });
  await assert.rejects(s.opened, /status 403/);
});

test('the transport refuses messages out of order', async () => {
  const open = openMessage({ service: 'grpc.health.v1.Health', method: 'Watch', runnerClass: 'test.child' });
  const input = inputMessage(Buffer.alloc(0));
  const cases = [
    [[input, HALF_CLOSE, input], { code: 9, message: 'input received after HalfClose' }],
    [[input, HALF_CLOSE, HALF_CLOSE], { code: 9, message: 'HalfClose may appear only once' }],
    [[open], { code: 3, message: 'Open may appear only once' }],
    [[Buffer.alloc(0)], { code: 3, message: 'ClientMessage has no message' }],
    [['text'], { code: 3, message: 'WebSocket operation messages must be binary ClientMessage values' }],
  ];
  for (const [later, end] of cases) {
    const s = session(loopback.address);
    await s.opened;
    s.socket.send(open, { binary: true });
    s.socket.ping();
    for (const message of later) s.socket.send(message, { binary: typeof message !== 'string' });
    const { messages } = await s.done;
    const decoded = messages.map((m) => decodeServer(Buffer.from(m.hex, 'hex')));
    assert.deepEqual(decoded[0], { ready: true });
    assert.deepEqual(decoded.at(-1), { end }, JSON.stringify(end));
  }
  // Cancel: Ready, then End 1 with the reason, byte for byte.
  const s = session(loopback.address);
  await s.opened;
  s.socket.send(open, { binary: true });
  s.socket.send(Buffer.from('22050a03627965', 'hex'), { binary: true });
  const { messages } = await s.done;
  assert.deepEqual(messages.map((m) => m.hex), ['0a00', '1a0708011203627965']);
});

test('a daemon service and a bad method reach the Runner or end after Ready', async () => {
  for (const [service, method, end] of [
    ['kiv.api.daemon.v1.RunService', 'ListRuns', { code: 12, message: 'Runner operation failed' }],
    ['grpc.health.v1.Health', 'List Checks', { code: 3, message: 'invalid gRPC path: invalid uri character' }],
  ]) {
    const s = session(loopback.address);
    await s.opened;
    s.socket.send(openMessage({ service, method, runnerClass: 'test.child' }), { binary: true });
    s.socket.send(inputMessage(Buffer.alloc(0)), { binary: true });
    s.socket.send(HALF_CLOSE, { binary: true });
    const { messages } = await s.done;
    assert.deepEqual(messages.map((m) => decodeServer(Buffer.from(m.hex, 'hex'))), [{ ready: true }, { end }]);
  }
});

test('a health check of a test Runner is Ready, Output, End', async () => {
  const s = session(loopback.address);
  await s.opened;
  s.socket.send(openMessage({ service: 'grpc.health.v1.Health', method: 'Check', runnerClass: 'test.child', credential: '' }), { binary: true });
  s.socket.send(inputMessage(Buffer.alloc(0)), { binary: true });
  s.socket.send(HALF_CLOSE, { binary: true });
  const { messages, code } = await s.done;
  assert.deepEqual(messages.map((m) => m.hex), ['0a00', '12040a020801', '1a00']);
  assert.equal(code, 1005);
});

test('the bearer daemon takes the credential from Open', async () => {
  const bearer = await startDaemon(['--listen', 'http://127.0.0.1:0', '--pairing-store', '$T/pair.json', '--no-discovery',
    '--store-root', '$T/s']);
  daemons.push(bearer);
  const s = session(bearer.address);
  await s.opened;
  s.socket.send(openMessage({ credential: 'nope', service: 's', method: 'm', runnerClass: 'c' }), { binary: true });
  const { messages } = await s.done;
  assert.deepEqual(messages.map((m) => m.hex), [endHex(16, 'Device bearer is not an active paired credential')]);
  assert.ok(messages[0].hex.startsWith('1a3408101230'));
});

test('ListDisplays on the built-in Runner', async () => {
  const s = session(loopback.address);
  await s.opened;
  s.socket.send(openMessage({ service: 'kiv.api.driver.v1.DisplayService', method: 'ListDisplays', runnerClass: 'kiv.core.local' }), { binary: true });
  s.socket.send(Buffer.from('1200', 'hex'), { binary: true });
  s.socket.send(HALF_CLOSE, { binary: true });
  const { messages } = await s.done;
  assert.equal(messages.length, 3);
  assert.equal(messages[0].hex, '0a00');
  assert.ok(messages[1].hex.startsWith('12'));
  assert.equal(messages[2].hex, '1a00');
});

test('MoveMouse on the built-in Runner moves the desktop pointer', async () => {
  assert.equal(spawnSync('xdotool', ['mousemove', '500', '400']).status, 0);
  const s = session(loopback.address);
  await s.opened;
  s.socket.send(openMessage({ service: 'kiv.api.driver.v1.InputService', method: 'MoveMouse', runnerClass: 'kiv.core.local' }), { binary: true });
  s.socket.send(inputMessage(ZERO_PLAN), { binary: true });
  s.socket.send(HALF_CLOSE, { binary: true });
  const { messages } = await s.done;
  const decoded = messages.map((m) => decodeServer(Buffer.from(m.hex, 'hex')));
  assert.deepEqual(decoded[0], { ready: true });
  assert.equal(decoded.filter((m) => m.output).length, 3);
  assert.deepEqual(decoded.at(-1), { end: { code: 0, message: '' } });
  const where = spawnSync('xdotool', ['getmouselocation', '--shell'], { encoding: 'utf8' }).stdout;
  assert.match(where, /^X=10\nY=20\n/);
});
