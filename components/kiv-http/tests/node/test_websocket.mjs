// The npm `ws` client on the probe's TCP port: a binary message echoed
// through /probe/ws, then a close.
// Run as `node test_websocket.mjs` (exit code 77: the peers are not installed).

import { test, after } from 'node:test';
import assert from 'node:assert/strict';
import { peer, startListening } from './probe.mjs';

const WebSocket = peer('ws');
let listening;

after(() => listening?.stop());

test('a binary message is echoed and the socket closes', async () => {
  listening = await startListening('listen');
  const socket = new WebSocket(`ws://${listening.address}/probe/ws`);
  await new Promise((resolve, reject) => {
    socket.once('open', resolve);
    socket.once('error', reject);
  });
  const message = Buffer.from([0, 1, 2, 250, 251, 252, 0x80]);
  const echoed = new Promise((resolve) => socket.once('message', (data, binary) => resolve([data, binary])));
  socket.send(message, { binary: true });
  const [data, binary] = await echoed;
  assert.ok(binary);
  assert.deepEqual(Buffer.from(data), message);
  const closed = new Promise((resolve) => socket.once('close', (code) => resolve(code)));
  socket.close(1000);
  assert.equal(await closed, 1000);
});
