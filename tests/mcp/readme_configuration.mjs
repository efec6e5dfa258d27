// The README's MCP configuration and the MCP SDK's stdio client, shared by
// the README test and the agent it starts as another user.

import assert from 'node:assert/strict';
import { createRequire } from 'node:module';
import { existsSync, readFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';

const README = join(dirname(fileURLToPath(import.meta.url)), '..', '..', 'README.md');

// The SDK's client classes; nothing when the peers are not installed.
export function sdk() {
  const peers = process.env.KIV_MCP_PEERS;
  if (!peers || !existsSync(join(peers, 'node_modules', '@modelcontextprotocol', 'sdk'))) return null;
  const require = createRequire(join(peers, 'package.json'));
  const { Client } = require('@modelcontextprotocol/sdk/client/index.js');
  const { StdioClientTransport } = require('@modelcontextprotocol/sdk/client/stdio.js');
  return { Client, StdioClientTransport };
}

// The README's runs of indented lines that are JSON objects naming MCP servers.
function mcpConfigurations(text) {
  const blocks = text.match(/(?:^ {4}.*\n)+/gm) ?? [];
  return blocks
    .map((block) => block.replace(/^ {4}/gm, ''))
    .filter((block) => block.startsWith('{') && block.includes('"mcpServers"'))
    .map((block) => JSON.parse(block));
}

// The one server the README configures.
export function readmeServer() {
  const configurations = mcpConfigurations(readFileSync(README, 'utf8'));
  assert.equal(configurations.length, 1, 'one MCP configuration in README.md');
  const kiv = configurations[0].mcpServers.kiv;
  assert.match(kiv.command, /\/build\/bin\/kiv$/);
  return kiv;
}

// The configuration's `env` with this desktop's value for each variable
// (the runtime folder is the caller's own).
export function desktopEnv(kiv, runtime) {
  const values = {
    DISPLAY: process.env.DISPLAY,
    XAUTHORITY: process.env.XAUTHORITY,
    DBUS_SESSION_BUS_ADDRESS: process.env.DBUS_SESSION_BUS_ADDRESS,
    XDG_RUNTIME_DIR: runtime,
  };
  return Object.fromEntries(Object.keys(kiv.env ?? {}).map((name) => {
    assert.ok(name in values, `the README's configuration sets ${name}, which this test does not know`);
    assert.ok(values[name], `the desktop gives no ${name}`);
    return [name, values[name]];
  }));
}
