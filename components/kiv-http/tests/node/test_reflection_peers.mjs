// Reflection v1 with independent clients: grpc-js-reflection-client lists
// the inherited server's services; `buf curl` finds ListDisplays's schema by
// reflection alone through `forward` and calls it.
// Run as `node test_reflection_peers.mjs` (exit code 77: the peers are not installed).

import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { join } from 'node:path';
import { promisify } from 'node:util';
import { peer, PEERS, startListening, startPiped } from './probe.mjs';

const grpc = peer('@grpc/grpc-js');
const { GrpcReflection } = peer('grpc-js-reflection-client');
const run = promisify(execFile);

const NAMES = [
  'grpc.reflection.v1.ServerReflection',
  'kiv.api.driver.macos.v1.AccessibilityService',
  'kiv.api.driver.macos.v1.ApplicationService',
  'kiv.api.driver.macos.v1.MediaControlService',
  'kiv.api.driver.macos.v1.PermissionService',
  'kiv.api.driver.v1.CaptureService',
  'kiv.api.driver.v1.DisplayService',
  'kiv.api.driver.v1.InputService',
  'kiv.api.driver.v1.OverlayService',
  'kiv.api.driver.v1.TextRecognitionService',
  'kiv.api.driver.v1.WindowService',
];

test('grpc-js-reflection-client lists exactly the eleven services', async () => {
  const piped = await startPiped();
  try {
    const reflection = new GrpcReflection(`unix:${piped.path}`, grpc.credentials.createInsecure(), {}, 'v1');
    assert.deepEqual(await reflection.listServices(), NAMES);
    const methods = await reflection.listMethods('kiv.api.driver.v1.InputService');
    assert.ok(methods.some((method) => method.name === 'ClickScreenPoint'), JSON.stringify(methods.map((m) => m.name)));
  } finally {
    piped.stop();
  }
});

test('buf curl calls ListDisplays through forward by reflection alone', async () => {
  const forwarding = await startListening('forward');
  try {
    const buf = join(PEERS, 'node_modules', '.bin', 'buf');
    const { stdout } = await run(buf, [
      'curl', '--protocol', 'grpc', '--http2-prior-knowledge', '--reflect-protocol', 'grpc-v1', '-d', '{}',
      `http://${forwarding.address}/kiv.api.driver.v1.DisplayService/ListDisplays`,
    ], { timeout: 120000, env: { ...process.env, BUF_CACHE_DIR: join(forwarding.folder, 'buf-cache') } });
    const answer = JSON.parse(stdout);
    assert.equal(answer.displays.length, 1);
    assert.equal(answer.displays[0].displayId, 'fake-display-1');
    assert.equal(answer.displays[0].name, 'Fake Display');
  } finally {
    forwarding.stop();
  }
});
