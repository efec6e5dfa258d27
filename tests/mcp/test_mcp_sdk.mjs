// `kiv mcp serve` driven by the MCP TypeScript SDK client, on the private
// desktop that tests/support/desktop.py starts around this file.
// Run as `node test_mcp_sdk.mjs` (exit code 77: the SDK is not installed).

import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { createRequire } from 'node:module';
import { execFileSync, spawn, spawnSync } from 'node:child_process';
import { existsSync, mkdtempSync, readFileSync, readdirSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

const peers = process.env.KIV_MCP_PEERS;
if (!peers || !existsSync(join(peers, 'node_modules', '@modelcontextprotocol', 'sdk'))) {
  console.log(`skipped: the MCP SDK is not installed in ${peers} (the npm registry could not be reached)`);
  process.exit(77);
}
const require = createRequire(join(peers, 'package.json'));
const { Client } = require('@modelcontextprotocol/sdk/client/index.js');
const { StdioClientTransport } = require('@modelcontextprotocol/sdk/client/stdio.js');
const { McpError, LATEST_PROTOCOL_VERSION } = require('@modelcontextprotocol/sdk/types.js');
const Ajv = require('ajv');

const KIV = process.env.KIV_BIN;
const LONG = { timeout: 120000 };

let folder;
let client;
let overlaysBuilt = false;

// The whole lines of the store; a line kiv is still appending has no line
// feed yet and is left for a later read.
function records() {
  const path = join(folder, '.kiv', 'store', 'records.jsonl');
  if (!existsSync(path)) return [];
  return readFileSync(path, 'utf8').split('\n').slice(0, -1).filter(Boolean).map((line) => JSON.parse(line).record);
}

function events(runId) {
  return records().filter((r) => r.type === 'event' && r.run_id === runId);
}

function sortedDeep(value) {
  if (Array.isArray(value)) return value.map(sortedDeep);
  if (value && typeof value === 'object') {
    return Object.fromEntries(Object.keys(value).sort().map((k) => [k, sortedDeep(value[k])]));
  }
  return value;
}

function jqSorted(value) {
  return execFileSync('jq', ['-S', '.'], { input: JSON.stringify(value) }).toString();
}

// The window tree, walked again when a window went during the walk (xwininfo
// then fails with only BadWindow or BadDrawable errors); any other failure
// is thrown.
function xwininfoTree() {
  for (let attempt = 1; ; attempt += 1) {
    const walked = spawnSync('xwininfo', ['-root', '-tree']);
    if (walked.status === 0) return walked.stdout.toString();
    const errors = [...walked.stderr.toString().matchAll(/^X Error(?: of failed request)?:\s+(\w+)/gm)].map((m) => m[1]);
    const vanished = errors.length > 0 && errors.every((e) => ['3', '9', 'BadWindow', 'BadDrawable'].includes(e));
    if (!vanished || attempt === 50) {
      throw new Error(`xwininfo -root -tree exited with ${walked.status} (attempt ${attempt}): ${walked.stderr}`);
    }
  }
}

// Whether some window of that name is mapped. Call threads are pooled, and
// each keeps its own unmapped overlay windows for reuse, so a name may be on
// several windows at once.
function mapped(name) {
  const ids = [...xwininfoTree().matchAll(/^\s*(0x[0-9a-f]+) "([^"]*)":/gm)]
    .filter((found) => found[2] === name).map((found) => found[1]);
  return ids.some((id) => {
    try {
      return /Map State: IsViewable/.test(execFileSync('xwininfo', ['-id', id], { stdio: ['ignore', 'pipe', 'ignore'] })
        .toString());
    } catch {
      return false;
    }
  });
}

async function waitFor(check, what, limitMs = 30000) {
  const end = Date.now() + limitMs;
  for (;;) {
    if (await check()) return;
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}`);
    await new Promise((r) => setTimeout(r, 25));
  }
}

async function connect(cwd) {
  const transport = new StdioClientTransport({
    command: KIV, args: ['mcp', 'serve'], cwd, env: { ...process.env }, stderr: 'inherit',
  });
  const c = new Client({ name: 'kiv-tests', version: '0' });
  await c.connect(transport);
  return c;
}

async function invoke(args, options) {
  return client.callTool({ name: 'invoke', arguments: args }, undefined, options);
}

before(async () => {
  folder = mkdtempSync(join(tmpdir(), 'kiv-mcp-sdk-'));
  client = await connect(folder);
  const probe = await invoke({ command_id: 'overlay.cursor', dry_run: true });
  overlaysBuilt = probe.structuredContent.failure_details?.code !== 'unsupported';
});

after(async () => {
  await client?.close();
  rmSync(folder, { recursive: true, force: true });
});

test('connect negotiates and describes the server', () => {
  assert.deepEqual(client.getServerVersion(), { name: 'kiv', version: '0.0.16' });
  assert.deepEqual(client.getServerCapabilities(), { tools: {} });
  assert.equal(client.getInstructions(),
    'MCP exposes explicit KIV tools backed by the registered typed invoke commands; no planner or NL parsing is present.');
  // The client asked for a later version and accepted ours.
  assert.ok(LATEST_PROTOCOL_VERSION > '2025-03-26', LATEST_PROTOCOL_VERSION);
});

test('listTools announces the one tool with its catalogue', async () => {
  const { tools } = await client.listTools();
  assert.equal(tools.length, 1);
  const [tool] = tools;
  assert.equal(tool.name, 'invoke');
  assert.equal(tool.description,
    'Invoke one explicit cataloged KIV command id through its MCP typed adapter. See input_schema.x-kiv-commands for available command metadata.');
  const schema = tool.inputSchema;
  const ids = schema.properties.command_id.enum;
  assert.equal(ids.length, 35);
  assert.deepEqual(schema['x-kiv-commands'].map((c) => c.id), ids);

  const ajv = new Ajv({ strict: true });
  ajv.addKeyword('x-kiv-commands');
  const validate = ajv.compile(schema);
  const cases = [
    [{ command_id: 'display.list' }, true],
    [{ command_id: 'window.list', target: { application_id: null, window_id: '5', display_id: null },
       inputs: { a: 'b' }, dry_run: false, store_root: null }, true],
    [{ command_id: 'nope' }, false],
    [{ command_id: 'display.list', target: { foo: 'x' } }, false],
    [{ command_id: 'display.list', inputs: 5 }, false],
    [{ inputs: {} }, false],
  ];
  for (const [value, valid] of cases) {
    assert.equal(validate(value), valid, JSON.stringify(value));
  }
});

test('display.list answers what kiv invoke answers and records its Run', LONG, async () => {
  const first = await invoke({ command_id: 'display.list' });
  assert.equal(first.isError, false);
  const content = first.structuredContent;
  assert.equal(content.status, 'completed');
  const cli = JSON.parse(execFileSync(KIV, ['invoke', 'display.list', '--json'], { cwd: folder }).toString());
  assert.equal(jqSorted(content.result), jqSorted(cli.result));

  const text = first.content[0].text;
  assert.equal(first.content[0].type, 'text');
  assert.deepEqual(JSON.parse(text), content);
  assert.equal(JSON.stringify(JSON.parse(text)), JSON.stringify(sortedDeep(JSON.parse(text))));
  assert.doesNotMatch(text.replace(/"(?:[^"\\]|\\.)*"/g, ''), /\s/);

  const lifecycle = events(content.run_id);
  assert.equal(lifecycle.length, 1);
  assert.equal(lifecycle[0].schema.name, 'kiv.frontend.lifecycle');
  assert.deepEqual(lifecycle[0].payload, { frontend: 'mcp' });

  const second = await invoke({ command_id: 'display.list' });
  assert.notEqual(second.structuredContent.run_id, content.run_id);
});

test('display.capture draws no overlay and captures the screen', LONG, async () => {
  // A witness of every window mapped on the desktop, ready once it has seen
  // a probe window come and go.
  const log = [];
  const xev = spawn('xev', ['-root', '-event', 'substructure'], { stdio: ['ignore', 'pipe', 'inherit'] });
  xev.stdout.on('data', (chunk) => log.push(chunk.toString()));
  try {
    await waitFor(async () => {
      const probe = spawn('xmessage', ['-timeout', '1', 'probe'], { stdio: 'ignore' });
      await new Promise((r) => probe.on('exit', r));
      return /MapNotify/.test(log.join('')) && /DestroyNotify/.test(log.join(''));
    }, 'the xev witness');
    await waitFor(async () => !/xmessage|probe/.test(xwininfoTree()), 'the probe window to go');
    const offset = log.join('').length;

    const answer = await invoke({ command_id: 'display.capture', inputs: { overlay: 'true' } });
    const reference = join(folder, 'root.xwd');
    execFileSync('sh', ['-c', `xwd -root -silent > "${reference}"`]);
    assert.equal(answer.structuredContent.status, 'completed', JSON.stringify(answer.structuredContent));
    const runFolder = join(folder, '.kiv', 'store', 'artifacts', answer.structuredContent.run_id);
    const pngs = readdirSync(runFolder).filter((f) => f.endsWith('.png'));
    assert.equal(pngs.length, 1);
    // ImageMagick counts the differing pixels on its standard error.
    const compared = spawnSync('compare', ['-metric', 'AE', reference, join(runFolder, pngs[0]), 'null:']);
    assert.equal(compared.stderr.toString().trim(), '0');
    assert.equal(compared.status, 0);
    assert.doesNotMatch(log.join('').slice(offset), /MapNotify/);
  } finally {
    xev.kill();
  }
});

test('errors of the tool arguments are protocol errors', async () => {
  const cases = [
    [{}, 'failed to deserialize parameters: missing field `command_id`'],
    [{ command_id: 'display.list', target: { application_id: 'a', display_id: ' ' } },
      'target must set at most one of application_id, window_id, or display_id'],
    [{ command_id: 'window.list', target: { window_id: '   ' } }, 'target.window_id cannot be empty'],
  ];
  for (const [args, message] of cases) {
    await assert.rejects(invoke(args), (error) => {
      assert.ok(error instanceof McpError, String(error));
      assert.equal(error.code, -32602);
      assert.equal(error.message, `MCP error -32602: ${message}`);
      return true;
    });
  }
  // A store that cannot be opened is the server's failure, not invalid parameters.
  await assert.rejects(invoke({ command_id: 'display.list', store_root: '/proc/x' }), (error) => {
    assert.equal(error.code, -32603);
    assert.match(error.message, /^MCP error -32603: failed to open MCP tracing store \/proc\/x: /);
    return true;
  });
  await assert.rejects(client.callTool({ name: 'nope', arguments: {} }), (error) => {
    assert.equal(error.code, -32602);
    assert.equal(error.message, 'MCP error -32602: tool not found');
    return true;
  });
  const policy = await invoke({ command_id: 'app.activate' });
  assert.equal(policy.isError, true);
  assert.equal(policy.structuredContent.failure, 'app.activate requires --target app:');
  assert.equal(policy.structuredContent.failure_details.code, 'invalid_target');
});

test('an unknown command opens no store', async () => {
  const fresh = mkdtempSync(join(tmpdir(), 'kiv-mcp-fresh-'));
  const other = await connect(fresh);
  try {
    await assert.rejects(other.callTool({ name: 'invoke', arguments: { command_id: 'no.such' } }), (error) => {
      assert.equal(error.code, -32602);
      assert.equal(error.message, 'MCP error -32602: unknown invoke command: no.such');
      return true;
    });
    assert.equal(existsSync(join(fresh, '.kiv')), false);
  } finally {
    await other.close();
    rmSync(fresh, { recursive: true, force: true });
  }
});

test('overlay.outline draws from a call thread', LONG, async (t) => {
  if (!overlaysBuilt) return t.skip('overlay commands are not in this build yet');
  const inputs = { x: '20', y: '20', width: '400', height: '240' };
  // Shown for as long as the witness needs, then ended by the client.
  const controller = new AbortController();
  const shown = invoke({ command_id: 'overlay.outline', inputs: { ...inputs, 'hold-duration-ms': '600000' } },
    { signal: controller.signal, timeout: 120000 });
  await waitFor(() => mapped('kiv-outline-0'), 'the outline window');
  controller.abort();
  await assert.rejects(shown);
  await waitFor(() => !mapped('kiv-outline-0'), 'the outline window to go');

  const answer = await invoke({ command_id: 'overlay.outline', inputs: { ...inputs, 'hold-duration-ms': '0' } });
  assert.equal(answer.structuredContent.status, 'completed', JSON.stringify(answer.structuredContent));
  assert.equal(answer.structuredContent.result, null);
  assert.equal(mapped('kiv-outline-0'), false);

  const quiet = await invoke({ command_id: 'overlay.outline', inputs: { ...inputs, overlay: 'false' } });
  assert.equal(quiet.structuredContent.status, 'completed');
  assert.equal(mapped('kiv-outline-0'), false);
});

test('calls run side by side', LONG, async (t) => {
  if (!overlaysBuilt) return t.skip('overlay commands are not in this build yet');
  const order = [];
  // Held long enough for a loaded machine to answer the listing meanwhile.
  const slow = invoke({ command_id: 'overlay.cursor', inputs: { x: '100', y: '100', 'hold-duration-ms': '5000' } })
    .then(() => order.push('overlay.cursor'));
  const quick = invoke({ command_id: 'display.list' }).then(() => order.push('display.list'));
  await Promise.all([slow, quick]);
  assert.deepEqual(order, ['display.list', 'overlay.cursor']);
});

test('an aborted call stops its overlay and records the cancellation', LONG, async (t) => {
  if (!overlaysBuilt) return t.skip('overlay commands are not in this build yet');
  const controller = new AbortController();
  const call = invoke({ command_id: 'overlay.cursor', inputs: { x: '100', y: '100', 'hold-duration-ms': '600000' } },
    { signal: controller.signal, timeout: 120000 });
  await waitFor(() => mapped('kiv-cursor-0'), 'the cursor window');
  controller.abort();
  await assert.rejects(call);
  await waitFor(() => !mapped('kiv-cursor-0'), 'the cursor window to go');
  let cancelled;
  await waitFor(() => {
    cancelled = records().find((r) => r.type === 'event' && r.schema.name === 'kiv.frontend.cancelled');
    return cancelled !== undefined;
  }, 'the cancellation record');
  assert.deepEqual(cancelled.payload, { frontend: 'mcp', reason: 'request_cancelled' });
  const names = events(cancelled.run_id).map((r) => r.schema.name);
  assert.deepEqual(names.filter((n) => n.startsWith('kiv.frontend.')),
    ['kiv.frontend.lifecycle', 'kiv.frontend.cancelled']);
});
