'use strict';
// The Node.js half of the install script, end to end on a fixture Codex app: extract, patch,
// `node --check`, pack, then the verification script that the install script carries (taken out of
// the script itself), as the install script runs them on Windows.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('fs');
const path = require('path');
const { spawnSync } = require('child_process');
const {
  SCRIPTS, ASAR_TOOL, PATCHER, MAIN_BUNDLE_NAME, loadOracle, tempFolder, runNode, writeAppTree, oraclePack,
} = require('./support.cjs');
const { runMainBundle, labels } = require('./electron_standin.cjs');

const asar = loadOracle();
const INSTALL_SCRIPT = path.join(SCRIPTS, 'install-codex-zh-cn.ps1');
const VERIFIED = 'verification ok with best-effort matching\n';

// The JavaScript of the one single-quoted here-string assigned to $verifyScript.
function verificationScript() {
  const text = fs.readFileSync(INSTALL_SCRIPT, 'latin1');
  const found = [...text.matchAll(/^\$verifyScript = @'\r\n([\s\S]*?)\r\n'@\r\n/gm)];
  assert.equal(found.length, 1, 'one verification script in the install script');
  return found[0][1];
}

function step(name, script, args) {
  const result = runNode(script, args);
  assert.equal(result.status, 0, `${name} failed: ${result.stderr}`);
  return result;
}

// A copied Codex app: the archive under resources/ with its unpacked native module beside it.
async function fixtureCodexApp(t) {
  const dir = tempFolder(t, 'pipeline');
  const tree = path.join(dir, 'tree');
  writeAppTree(tree);
  const app = path.join(dir, 'patch-root', 'app');
  fs.mkdirSync(path.join(app, 'resources'), { recursive: true });
  fs.writeFileSync(path.join(app, 'Codex.exe'), '');
  const archive = path.join(app, 'resources', 'app.asar');
  await oraclePack(tree, archive);
  return { dir, tree, archive, unpacked: path.join(dir, 'patch-root', 'asar-unpacked'), verify: path.join(dir, 'patch-root', 'verify-zh-cn.js') };
}

test('the fixture app is localized by the Node.js steps and passes the verification', async (t) => {
  const app = await fixtureCodexApp(t);
  fs.writeFileSync(app.verify, verificationScript());

  // Before patching, the verification names what is missing and still succeeds.
  const before = step('verification', app.verify, [app.archive]);
  assert.equal(before.stdout, VERIFIED);
  assert.match(before.stderr, /^missing 文件$/m);

  step('asar extract', ASAR_TOOL, ['extract', app.archive, app.unpacked]);
  step('Codex zh-CN patch', PATCHER, [app.unpacked]);
  const mainBundle = path.join(app.unpacked, '.vite', 'build', MAIN_BUNDLE_NAME);
  assert.equal(spawnSync(process.execPath, ['--check', mainBundle]).status, 0);
  step('asar pack', ASAR_TOOL, ['pack', app.archive, app.unpacked]);
  const verified = step('Codex zh-CN verification', app.verify, [app.archive]);
  assert.equal(verified.stdout, VERIFIED);
  assert.equal(verified.stderr, '');

  // The oracle reads the patched archive; the app's menus come up in Chinese.
  const packedMain = asar.extractFile(app.archive, `.vite/build/${MAIN_BUNDLE_NAME}`).toString('utf8');
  const menu = labels(runMainBundle(packedMain).applicationMenu);
  assert.deepEqual(menu.map((item) => item[0]), ['Codex', '文件', '编辑', '视图', 'Go', '窗口', '帮助']);
  assert.match(asar.extractFile(app.archive, 'webview/assets/locale-resolver-C9a1.js').toString(), /^var t=`zh-CN`/);
  assert.ok(asar.extractFile(app.archive, 'blobs/ten-mib.bin').equals(fs.readFileSync(path.join(app.tree, 'blobs', 'ten-mib.bin'))));
  assert.ok(fs.existsSync(path.join(`${app.archive}.unpacked`, 'node_modules', 'native', 'build', 'Release', 'addon.node')));
  assert.deepEqual(fs.readdirSync(path.dirname(app.archive)).filter((name) => name.includes('.tmp-')), []);
});

test('the verification fails only when the archive or the bundle cannot be read', async (t) => {
  const app = await fixtureCodexApp(t);
  fs.writeFileSync(app.verify, verificationScript());
  const truncated = path.join(app.dir, 'truncated.asar');
  fs.writeFileSync(truncated, fs.readFileSync(app.archive).subarray(0, 2000));
  const cases = [
    { name: 'missing archive', archive: path.join(app.dir, 'none.asar'), error: /ENOENT/ },
    { name: 'truncated archive', archive: truncated, error: /unexpected end of/ },
  ];
  for (const c of cases) {
    await t.test(c.name, () => {
      const result = runNode(app.verify, [c.archive]);
      assert.notEqual(result.status, 0);
      assert.match(result.stderr, c.error);
    });
  }
});
