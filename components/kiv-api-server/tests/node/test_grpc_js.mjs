// @grpc/grpc-js against the daemon: its health service on TCP and on the
// Unix socket, and the Runner proxy's answers.
// Run as `node test_grpc_js.mjs` (exit code 77: the peers are not installed).

import { test, after, before } from 'node:test';
import assert from 'node:assert/strict';
import { writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { peer, startDaemon } from './daemon.mjs';

const grpc = peer('@grpc/grpc-js');
const TEST_RUNNER = process.env.KIV_TEST_RUNNER;
let daemon;

before(async () => {
  daemon = await startDaemon(['--listen', 'http://127.0.0.1:0', '--listen', 'unix://$T/k.sock', '--no-discovery',
    '--store-root', '$T/s', '--runner-provider', '$T/tc.json'], {}, (folder) => {
    writeFileSync(join(folder, 'tc.json'), JSON.stringify({ runner_class: 'test.child',
      runtime: { type: 'executable', config: { executable: TEST_RUNNER } } }));
  });
});
after(() => daemon?.stop());

// One unary call with raw bytes: { code, details, response }.
function call(target, path, metadata = {}, request = Buffer.alloc(0)) {
  const client = new grpc.Client(target, grpc.credentials.createInsecure());
  const md = new grpc.Metadata();
  for (const [key, value] of Object.entries(metadata)) md.add(key, value);
  return new Promise((resolve) => {
    client.makeUnaryRequest(path, (x) => x, (x) => x, request, md, (error, response) => {
      client.close();
      resolve(error ? { code: error.code, details: error.details } : { code: 0, response: Buffer.from(response) });
    });
  });
}

test('the daemon health service on both listeners', async () => {
  for (const target of [daemon.address, `unix:${join(daemon.folder, 'k.sock')}`]) {
    const answer = await call(target, '/kiv.api.daemon.v1.HealthService/Check');
    assert.equal(answer.code, 0, answer.details);
    assert.equal(answer.response.toString('hex'), '0801');
  }
});

test('the proxy refuses calls without a route and admits routed ones', async () => {
  const list = '/kiv.api.driver.v1.DisplayService/ListDisplays';
  assert.deepEqual(await call(daemon.address, list), { code: 3, details: 'kiv-runner-class metadata is required' });
  assert.deepEqual(await call(daemon.address, list, { 'kiv-runner-class': 'no.such' }),
    { code: 12, details: 'no RunnerProvider is registered for RunnerClass: no.such' });
  assert.deepEqual(await call(daemon.address, '/kiv.api.daemon.v1.NoSuchService/Foo'),
    { code: 12, details: 'unknown daemon gRPC method' });
  const health = await call(daemon.address, '/grpc.health.v1.Health/Check', { 'kiv-runner-class': 'test.child' });
  assert.equal(health.code, 0, health.details);
  assert.equal(health.response.toString('hex'), '0801');
  const displays = await call(daemon.address, list, { 'kiv-runner-class': 'kiv.core.local' });
  assert.equal(displays.code, 0, displays.details);
});
