'use strict';
// Shared pieces of the localizer script tests: temporary folders, running a script with node, the
// archive oracle (the reference implementation of the archive format), fixture trees and bundles.
const fs = require('fs');
const os = require('os');
const path = require('path');
const crypto = require('crypto');
const { spawnSync } = require('child_process');

const SCRIPTS = path.resolve(__dirname, '../../../src/agents/scripts');
const FIXTURES = path.join(__dirname, 'fixtures');
const ASAR_TOOL = path.join(SCRIPTS, 'asar-tool.cjs');
const PATCHER = path.join(SCRIPTS, 'patch-codex-zh-cn.cjs');

function loadOracle() {
  try {
    return require('@electron/asar');
  } catch (error) {
    throw new Error(`the archive oracle is not installed (${error.message}); run scripts/install-deps.sh`);
  }
}

// A fresh folder, removed when the test (or suite) that made it ends.
function tempFolder(t, label = 'loc') {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), `velto-${label}-`));
  t.after(() => fs.rmSync(dir, { recursive: true, force: true }));
  return dir;
}

function runNode(script, args, options = {}) {
  const result = spawnSync(process.execPath, [script, ...args], { encoding: 'utf8', ...options });
  if (result.error) throw result.error;
  return { status: result.status, stdout: result.stdout, stderr: result.stderr };
}

// Deterministic bytes that do not repeat within a block, so that block hashes differ.
function patternBytes(size, seed) {
  const out = Buffer.alloc(size);
  let state = crypto.createHash('sha256').update(seed).digest();
  for (let at = 0; at < size; at += state.length) {
    state.copy(out, at, 0, Math.min(state.length, size - at));
    state = crypto.createHash('sha256').update(state).digest();
  }
  return out;
}

const MAIN_BUNDLE_NAME = 'main-Bq3xZ1.js';

// The tree of an app as the oracle packs it: nested folders, an empty file, two files over the
// integrity block size (one a whole number of blocks), a symlink, a native module kept unpacked.
function writeAppTree(root) {
  const files = {
    'package.json': '{"name":"codex-fixture","main":".vite/build/main.js"}\n',
    '.vite/build/main.js': 'require("./' + MAIN_BUNDLE_NAME + '");\n',
    ['.vite/build/' + MAIN_BUNDLE_NAME]: fs.readFileSync(path.join(FIXTURES, 'main-bundle.js')),
    'webview/assets/app-main-D4k2.js': fs.readFileSync(path.join(FIXTURES, 'app-main.js')),
    'webview/assets/locale-resolver-C9a1.js': fs.readFileSync(path.join(FIXTURES, 'locale-resolver.js')),
    'webview/index.html': '<!doctype html><title>Codex</title>\n',
    'nested/one/two/three/deep.txt': 'deep\n',
    'empty.txt': '',
    'blobs/eight-mib.bin': patternBytes(8 * 1024 * 1024, 'eight'),
    'blobs/ten-mib.bin': patternBytes(10 * 1024 * 1024, 'ten'),
    'node_modules/native/index.js': 'module.exports = require("./build/Release/addon.node");\n',
    'node_modules/native/build/Release/addon.node': patternBytes(3000, 'addon'),
  };
  for (const [name, content] of Object.entries(files)) {
    const file = path.join(root, ...name.split('/'));
    fs.mkdirSync(path.dirname(file), { recursive: true });
    fs.writeFileSync(file, content);
  }
  fs.symlinkSync(path.join('one', 'two', 'three', 'deep.txt'), path.join(root, 'nested', 'deep-link.txt'));
  return Object.keys(files);
}

// Packs a tree with the oracle, native modules unpacked beside the archive as real apps have them.
async function oraclePack(tree, archive) {
  await loadOracle().createPackageWithOptions(tree, archive, { unpack: '*.node' });
}

// Every file, folder and link under a folder: relative path -> bytes, "<dir>" or "-> target".
function snapshot(root, { skip = [] } = {}) {
  const out = {};
  const visit = (dir, rel) => {
    for (const name of fs.readdirSync(dir).sort()) {
      const entry = rel ? `${rel}/${name}` : name;
      if (skip.includes(entry)) continue;
      const full = path.join(dir, name);
      const stat = fs.lstatSync(full);
      if (stat.isSymbolicLink()) out[entry] = `-> ${fs.readlinkSync(full)}`;
      else if (stat.isDirectory()) {
        out[entry] = '<dir>';
        visit(full, entry);
      } else out[entry] = crypto.createHash('sha256').update(fs.readFileSync(full)).digest('hex');
    }
  };
  visit(root, '');
  return out;
}

// An archive written by hand from a header value (or raw header text) and the data area, for inputs
// that no packer would make.
function craftArchive(file, header, data = Buffer.alloc(0), { sizePickle = 4, headerBlock } = {}) {
  const json = Buffer.from(typeof header === 'string' ? header : JSON.stringify(header), 'utf8');
  const payload = 4 + json.length + ((4 - (json.length % 4)) % 4);
  const head = Buffer.alloc(16 + payload - 4);
  head.writeUInt32LE(sizePickle, 0);
  head.writeUInt32LE(headerBlock ?? 4 + payload, 4);
  head.writeUInt32LE(payload, 8);
  head.writeUInt32LE(json.length, 12);
  json.copy(head, 16);
  fs.writeFileSync(file, Buffer.concat([head, data]));
}

// The unpacked archive folder of a Codex app holding the three bundles that the patcher changes.
function writeUnpackedBundles(root, mainBundle = fs.readFileSync(path.join(FIXTURES, 'main-bundle.js'), 'utf8')) {
  const files = {
    ['.vite/build/' + MAIN_BUNDLE_NAME]: mainBundle,
    'webview/assets/app-main-D4k2.js': fs.readFileSync(path.join(FIXTURES, 'app-main.js'), 'utf8'),
    'webview/assets/locale-resolver-C9a1.js': fs.readFileSync(path.join(FIXTURES, 'locale-resolver.js'), 'utf8'),
  };
  for (const [name, content] of Object.entries(files)) {
    const file = path.join(root, ...name.split('/'));
    fs.mkdirSync(path.dirname(file), { recursive: true });
    fs.writeFileSync(file, content);
  }
  return {
    main: path.join(root, '.vite', 'build', MAIN_BUNDLE_NAME),
    webApp: path.join(root, 'webview', 'assets', 'app-main-D4k2.js'),
    localeResolver: path.join(root, 'webview', 'assets', 'locale-resolver-C9a1.js'),
  };
}

module.exports = {
  SCRIPTS, FIXTURES, ASAR_TOOL, PATCHER, MAIN_BUNDLE_NAME,
  loadOracle, tempFolder, runNode, patternBytes, writeAppTree, oraclePack, snapshot, craftArchive,
  writeUnpackedBundles,
};
