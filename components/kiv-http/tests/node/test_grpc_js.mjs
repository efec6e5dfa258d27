// @grpc/grpc-js with @grpc/proto-loader against the probe's fakes, over TCP,
// over unix:///, and through `forward` to the inherited server.
// Run as `node test_grpc_js.mjs` (exit code 77: the peers are not installed).

import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { peer, PROTO_ROOT, startListening } from './probe.mjs';

const grpc = peer('@grpc/grpc-js');
const loader = peer('@grpc/proto-loader');

const definition = loader.loadSync(
  ['kiv/api/daemon/v1/run.proto', 'kiv/api/driver/v1/input.proto', 'kiv/api/driver/macos/v1/media_control.proto'],
  { includeDirs: [PROTO_ROOT], longs: String, enums: String, oneofs: true });
const api = grpc.loadPackageDefinition(definition).kiv.api;

let listening;
let forwarding;
const clients = [];

function client(Service, target) {
  const made = new Service(target, grpc.credentials.createInsecure());
  clients.push(made);
  return made;
}

function unary(stub, method, request) {
  return new Promise((resolve, reject) => {
    stub[method](request, { deadline: Date.now() + 30000 }, (error, response) => (error ? reject(error) : resolve(response)));
  });
}

function targets() {
  return [
    ['tcp', listening.address],
    ['unix', `unix://${listening.socket}`],
    ['forward', forwarding.address],
  ];
}

before(async () => {
  listening = await startListening('listen');
  forwarding = await startListening('forward');
});

after(() => {
  for (const made of clients) made.close();
  listening?.stop();
  forwarding?.stop();
});

test('a unary daemon call over TCP and the Unix socket', async () => {
  for (const target of [listening.address, `unix://${listening.socket}`]) {
    const runs = client(api.daemon.v1.RunService, target);
    const response = await unary(runs, 'GetRun', { run: { runId: 'r-42' } });
    assert.equal(response.run.ref.runId, 'r-42', target);
  }
});

test('MoveMouse streams started, 1000 progress events, completed, then OK', async () => {
  for (const [name, target] of targets()) {
    const input = client(api.driver.v1.InputService, target);
    const stream = input.MoveMouse({ plan: { options: { sampleRateHz: 1000 } } }, { deadline: Date.now() + 60000 });
    const events = [];
    const status = await new Promise((resolve, reject) => {
      stream.on('data', (item) => events.push(item.event));
      stream.on('status', resolve);
      stream.on('error', reject);
    });
    assert.equal(status.code, grpc.status.OK, name);
    assert.deepEqual(events, ['started', ...Array(1000).fill('progress'), 'completed'], name);
  }
});

test('the StreamMouseMotion conversation', async () => {
  for (const [name, target] of targets()) {
    const input = client(api.driver.v1.InputService, target);
    const call = input.StreamMouseMotion({ deadline: Date.now() + 30000 });
    const answers = [];
    const next = () => new Promise((resolve) => call.once('data', resolve));
    call.on('data', (item) => answers.push(item.event));
    const ended = new Promise((resolve, reject) => {
      call.on('status', resolve);
      call.on('error', reject);
    });
    call.write({ begin: {} });
    await next();
    call.write({ append: { sequence: 0 } });
    await next();
    call.write({ cancel: {} });
    call.end();
    const status = await ended;
    assert.equal(status.code, grpc.status.OK, name);
    assert.deepEqual(answers, ['accepted', 'accepted', 'cancelled'], name);
    // `started` is field 2 of this response but field 1 of MoveMouse's: the
    // accepted answer must not be read as `started`.
    assert.ok(!answers.includes('started'), name);
  }
});

test("Play's status message arrives unchanged", async () => {
  for (const [name, target] of targets()) {
    const media = client(api.driver.macos.v1.MediaControlService, target);
    await assert.rejects(unary(media, 'Play', {}), (error) => {
      assert.equal(error.code, grpc.status.FAILED_PRECONDITION, name);
      assert.equal(error.details, 'player \u00e9 at 100%', name);
      return true;
    });
  }
});
