// A remote Runner: grpc-js serving grpc.health.v1 from the grpc-proto
// definition on the addresses given as arguments (unix:PATH or
// 127.0.0.1:0). Prints one line "ready PORT" once bound; "not-serving" as
// the first argument answers NOT_SERVING.
import { createRequire } from "node:module";

const require = createRequire(process.env.KIV_HTTP_PEERS + "/node_modules/");
const grpc = require("@grpc/grpc-js");
const loader = require("@grpc/proto-loader");

const args = process.argv.slice(2);
const notServing = args[0] === "not-serving";
const addresses = notServing ? args.slice(1) : args;
const definition = loader.loadSync("grpc/health/v1/health.proto", { includeDirs: ["/usr/share/grpc-proto"] });
const health = grpc.loadPackageDefinition(definition).grpc.health.v1;

const server = new grpc.Server();
server.addService(health.Health.service, {
  Check: (call, callback) => callback(null, { status: notServing ? "NOT_SERVING" : "SERVING" }),
  Watch: (call) => call.end(),
});
let port = 0;
const bind = (address) =>
  new Promise((resolve, reject) =>
    server.bindAsync(address, grpc.ServerCredentials.createInsecure(), (error, bound) =>
      error ? reject(error) : resolve(bound)));
for (const address of addresses) {
  const bound = await bind(address);
  if (!address.startsWith("unix:")) port = bound;
}
console.log("ready " + port);
