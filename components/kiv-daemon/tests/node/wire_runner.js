// A Runner child written on Node's own http2: it takes descriptor 3 as the
// connection of an http2 server, answers the health check with a hand-made
// SERVING message and logs every request and the session's end to the file
// named by its first argument, one JSON object per line.
"use strict";
const fs = require("fs");
const http2 = require("http2");
const net = require("net");

const log = process.argv[2];
const note = (entry) => fs.appendFileSync(log, JSON.stringify(entry) + "\n");

const server = http2.createServer();
server.on("session", (session) => {
  note({ event: "session" });
  session.on("close", () => {
    note({ event: "session-end" });
    note({ event: "exit" });
    process.exit(0);
  });
});
server.on("stream", (stream, headers) => {
  note({ event: "request", headers });
  stream.resume();
  stream.respond({ ":status": 200, "content-type": "application/grpc" }, { waitForTrailers: true });
  stream.on("wantTrailers", () => stream.sendTrailers({ "grpc-status": "0" }));
  // HealthCheckResponse { status: SERVING }, framed by hand.
  stream.end(Buffer.from([0x00, 0x00, 0x00, 0x00, 0x02, 0x08, 0x01]));
});
server.emit("connection", new net.Socket({ fd: 3, readable: true, writable: true }));
