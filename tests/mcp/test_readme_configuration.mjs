// desktop: --auth --sample-window --sample-player
// The README's MCP configuration, read out of README.md and started by the
// MCP SDK's own stdio client exactly as an agent does: the command and the
// values of its `env` become this desktop's, everything else is as written.
// The desktop admits only clients with its X authority cookie and has a
// session bus with the sample player, so each variable is put to use.
// Run as `node test_readme_configuration.mjs` under tests/support/desktop.py
// with the options of the first line (exit code 77: the SDK is not installed).

import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { createRequire } from 'node:module';
import { existsSync, mkdtempSync, mkdirSync, readFileSync, readdirSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';

const peers = process.env.KIV_MCP_PEERS;
if (!peers || !existsSync(join(peers, 'node_modules', '@modelcontextprotocol', 'sdk'))) {
  console.log(`skipped: the MCP SDK is not installed in ${peers} (the npm registry could not be reached)`);
  process.exit(77);
}
const require = createRequire(join(peers, 'package.json'));
const { Client } = require('@modelcontextprotocol/sdk/client/index.js');
const { StdioClientTransport } = require('@modelcontextprotocol/sdk/client/stdio.js');

const KIV = process.env.KIV_BIN;
const README = join(dirname(fileURLToPath(import.meta.url)), '..', '..', 'README.md');
const LONG = { timeout: 120000 };

// The README's runs of indented lines that are JSON objects naming MCP servers.
function mcpConfigurations(text) {
  const blocks = text.match(/(?:^ {4}.*\n)+/gm) ?? [];
  return blocks
    .map((block) => block.replace(/^ {4}/gm, ''))
    .filter((block) => block.startsWith('{') && block.includes('"mcpServers"'))
    .map((block) => JSON.parse(block));
}

let folder;
let runtime;
let client;

// This desktop's value for each variable the configuration sets.
function desktopValue(name) {
  const values = {
    DISPLAY: process.env.DISPLAY,
    XAUTHORITY: process.env.XAUTHORITY,
    DBUS_SESSION_BUS_ADDRESS: process.env.DBUS_SESSION_BUS_ADDRESS,
    XDG_RUNTIME_DIR: runtime,
  };
  assert.ok(name in values, `the README's configuration sets ${name}, which this test does not know`);
  assert.ok(values[name], `the desktop gives no ${name}`);
  return values[name];
}

function server() {
  const configurations = mcpConfigurations(readFileSync(README, 'utf8'));
  assert.equal(configurations.length, 1, 'one MCP configuration in README.md');
  const kiv = configurations[0].mcpServers.kiv;
  assert.match(kiv.command, /\/build\/bin\/kiv$/);
  return kiv;
}

async function connect(params) {
  // No `stderr` option: the SDK's default, as an agent leaves it.
  const transport = new StdioClientTransport({ ...params, cwd: folder });
  const c = new Client({ name: 'readme-agent', version: '0' });
  await c.connect(transport);
  return c;
}

async function invoke(c, command_id, inputs = {}) {
  const answer = await c.callTool({ name: 'invoke', arguments: { command_id, inputs } });
  return answer.structuredContent;
}

before(async () => {
  assert.ok(process.env.XAUTHORITY, 'run under desktop.py with --auth');
  folder = mkdtempSync(join(tmpdir(), 'kiv-mcp-readme-'));
  runtime = join(folder, 'runtime');
  mkdirSync(runtime, { mode: 0o700 });
  const kiv = server();
  const env = Object.fromEntries(Object.keys(kiv.env ?? {}).map((name) => [name, desktopValue(name)]));
  client = await connect({ command: KIV, args: kiv.args, env });
});

after(async () => {
  await client?.close();
  rmSync(folder, { recursive: true, force: true });
});

test('the configured server lists its one tool', async () => {
  const { tools } = await client.listTools();
  assert.deepEqual(tools.map((tool) => tool.name), ['invoke']);
});

test('the configured server captures the screen', LONG, async () => {
  const answer = await invoke(client, 'display.capture');
  assert.equal(answer.status, 'completed', JSON.stringify(answer));
  const runFolder = join(folder, '.kiv', 'store', 'artifacts', answer.run_id);
  assert.equal(readdirSync(runFolder).filter((file) => file.endsWith('.png')).length, 1);
});

test('the configured server reads the sample window\'s text', LONG, async () => {
  const answer = await invoke(client, 'screen.findText', { query: 'sample window' });
  assert.equal(answer.status, 'completed', JSON.stringify(answer));
  assert.ok(answer.result.matches.some((match) => match.text === 'KIV sample window'), JSON.stringify(answer));
});

test('the configured server reads the session bus\'s player', LONG, async () => {
  const answer = await invoke(client, 'mediaControl.nowPlaying');
  assert.equal(answer.status, 'completed', JSON.stringify(answer));
  assert.equal(answer.result.title, 'Morning Light', JSON.stringify(answer));
});

test('without its env the SDK gives the server no display', LONG, async () => {
  // What the configuration mends: the SDK passes only a few variables of its own.
  const { command, args } = { command: KIV, args: server().args };
  const bare = await connect({ command, args });
  try {
    const answer = await invoke(bare, 'display.capture');
    assert.equal(answer.status, 'failed', JSON.stringify(answer));
    assert.match(JSON.stringify(answer), /cannot open X display \(unset\)/);
  } finally {
    await bare.close();
  }
});
