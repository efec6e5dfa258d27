// One MoveMouse call with @grpc/grpc-js and @grpc/proto-loader (from the
// folder $KIV_HTTP_PEERS): prints {"events": [...], "code": N} on one line.
//   node grpc_js_move_mouse.mjs unix:PATH PROTO_ROOT 'REQUEST_JSON'
import { existsSync } from 'node:fs';
import { createRequire } from 'node:module';
import { join } from 'node:path';

const peers = process.env.KIV_HTTP_PEERS;
if (!peers || !existsSync(join(peers, '.installed'))) process.exit(77);
const peer = createRequire(join(peers, 'package.json'));
const grpc = peer('@grpc/grpc-js');
const loader = peer('@grpc/proto-loader');

const [target, protoRoot, request] = process.argv.slice(2);
const definition = loader.loadSync(['kiv/api/driver/v1/input.proto'],
  { includeDirs: [protoRoot], longs: String, enums: String, oneofs: true, defaults: true });
const api = grpc.loadPackageDefinition(definition).kiv.api;
const input = new api.driver.v1.InputService(target, grpc.credentials.createInsecure());
const stream = input.MoveMouse(JSON.parse(request), { deadline: Date.now() + 60000 });
const events = [];
stream.on('data', (item) => events.push({ [item.event]: item[item.event] }));
stream.on('status', (status) => {
  console.log(JSON.stringify({ events, code: status.code }));
  input.close();
});
stream.on('error', () => {});
