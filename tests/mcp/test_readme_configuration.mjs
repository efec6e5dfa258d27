// desktop: --auth --sample-window --sample-player
// The README's MCP configuration, read out of README.md and started by the
// MCP SDK's own stdio client exactly as an agent does: the command and the
// values of its `env` become this desktop's, everything else is as written.
// The desktop admits only clients with its X authority cookie and has a
// session bus with the sample player, so each variable is put to use.
// Desktop MCP clients start their servers in `/`: so does the agent this
// test starts as a user who cannot write there.
// Run as `node test_readme_configuration.mjs` under tests/support/desktop.py
// with the options of the first line (exit code 77: the SDK is not installed).

import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { copyFileSync, existsSync, mkdtempSync, mkdirSync, readdirSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { desktopEnv, readmeServer, sdk } from './readme_configuration.mjs';

const peers = sdk();
if (!peers) {
  console.log(`skipped: the MCP SDK is not installed in ${process.env.KIV_MCP_PEERS} (the npm registry could not be reached)`);
  process.exit(77);
}
const { Client, StdioClientTransport } = peers;

const KIV = process.env.KIV_BIN;
const HERE = dirname(fileURLToPath(import.meta.url));
const LONG = { timeout: 120000 };

let folder;
let runtime;
let client;

// Where a server of the user whose home is `home` records.
function storeOf(home) {
  return join(home, '.local', 'state', 'kiv', 'mcp-store');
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
  // The SDK passes HOME on to the server: keep this user's records here.
  process.env.HOME = join(folder, 'home');
  const kiv = readmeServer();
  client = await connect({ command: KIV, args: kiv.args, env: desktopEnv(kiv, runtime) });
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
  // The agent started it in a folder it can write: the records are there.
  const runFolder = join(folder, '.kiv', 'store', 'artifacts', answer.run_id);
  assert.equal(readdirSync(runFolder).filter((file) => file.endsWith('.png')).length, 1);
  assert.equal(existsSync(storeOf(process.env.HOME)), false);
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

test('an agent of a user who cannot write to / is served there', LONG, (t) => {
  if (process.getuid() !== 0) {
    t.skip('making a second user needs root');
    return;
  }
  // The agent's user gets a home, a runtime folder and its own copy of the
  // X authority file; `/` stays root's.
  const agent = mkdtempSync(join(tmpdir(), 'kiv-mcp-agent-'));
  t.after(() => rmSync(agent, { recursive: true, force: true }));
  const home = join(agent, 'home');
  mkdirSync(join(home, 'runtime'), { recursive: true, mode: 0o700 });
  copyFileSync(process.env.XAUTHORITY, join(home, 'Xauthority'));
  const env = {
    PATH: process.env.PATH, HOME: home, KIV_BIN: KIV, KIV_MCP_PEERS: process.env.KIV_MCP_PEERS,
    DISPLAY: process.env.DISPLAY, XAUTHORITY: join(home, 'Xauthority'),
    DBUS_SESSION_BUS_ADDRESS: process.env.DBUS_SESSION_BUS_ADDRESS, XDG_RUNTIME_DIR: join(home, 'runtime'),
  };
  const secondUser = join(process.env.KIV_SUPPORT, 'second_user.py');
  const done = spawnSync('python3', [secondUser, '--own', agent, '--', process.execPath, join(HERE, 'readme_agent.mjs')],
    { cwd: '/', env, timeout: 110000 });
  assert.equal(done.status, 0, done.stderr.toString());
  const answers = JSON.parse(done.stdout.toString());
  const listed = answers['display.list'];
  assert.equal(listed.status, 'completed', JSON.stringify(listed));
  assert.ok(listed.result.displays.length >= 1, JSON.stringify(listed));
  const captured = answers['display.capture'];
  assert.equal(captured.status, 'completed', JSON.stringify(captured));
  const runFolder = join(storeOf(home), 'artifacts', captured.run_id);
  assert.equal(readdirSync(runFolder).filter((file) => file.endsWith('.png')).length, 1);
  assert.equal(existsSync('/.kiv/store/artifacts/' + captured.run_id), false);
});

test('without its env the SDK gives the server no display', LONG, async () => {
  // What the configuration mends: the SDK passes only a few variables of its own.
  const bare = await connect({ command: KIV, args: readmeServer().args });
  try {
    const answer = await invoke(bare, 'display.capture');
    assert.equal(answer.status, 'failed', JSON.stringify(answer));
    assert.match(JSON.stringify(answer), /cannot open X display \(unset\)/);
  } finally {
    await bare.close();
  }
});
