// An agent as a desktop MCP client runs one: the README's configuration
// started by the SDK's stdio client in this process's own folder, with the
// SDK's own small environment. It calls display.list and display.capture
// and prints their structured answers as one JSON line.
// Run as `node readme_agent.mjs` with KIV_BIN, KIV_MCP_PEERS, the desktop's
// variables and XDG_RUNTIME_DIR set.

import { desktopEnv, readmeServer, sdk } from './readme_configuration.mjs';

const { Client, StdioClientTransport } = sdk();
const kiv = readmeServer();
const transport = new StdioClientTransport({
  command: process.env.KIV_BIN, args: kiv.args, env: desktopEnv(kiv, process.env.XDG_RUNTIME_DIR),
});
const client = new Client({ name: 'readme-agent', version: '0' });
await client.connect(transport);
const answers = {};
for (const command_id of ['display.list', 'display.capture']) {
  const answer = await client.callTool({ name: 'invoke', arguments: { command_id } });
  answers[command_id] = answer.structuredContent ?? answer;
}
await client.close();
console.log(JSON.stringify(answers));
