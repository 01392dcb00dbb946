'use strict';
// The archive tool against the reference implementation of the format: what it extracts, what it
// packs, and the crafted archives it must refuse without writing outside its folder.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('fs');
const path = require('path');
const crypto = require('crypto');
const {
  ASAR_TOOL, loadOracle, tempFolder, runNode, writeAppTree, oraclePack, snapshot, craftArchive, patternBytes,
} = require('./support.cjs');

const asar = loadOracle();
const HEADER_FILE = '.asar-header.json';

function tool(...args) {
  return runNode(ASAR_TOOL, args);
}

function assertRan(result) {
  assert.equal(result.status, 0, `tool failed: ${result.stderr}`);
}

function header(archive) {
  return asar.getRawHeader(archive).header;
}

// One oracle archive of the fixture app for the whole file: it is the costly part.
async function fixtureApp(t) {
  const dir = tempFolder(t, 'asar');
  const tree = path.join(dir, 'tree');
  const archive = path.join(dir, 'app.asar');
  writeAppTree(tree);
  await oraclePack(tree, archive);
  return { dir, tree, archive };
}

test('extract and pack against the oracle', async (t) => {
  const app = await fixtureApp(t);

  await t.test('extract writes the bytes the oracle extracts, and the header beside them', () => {
    const ours = path.join(app.dir, 'ours');
    const theirs = path.join(app.dir, 'theirs');
    const result = tool('extract', app.archive, ours);
    assertRan(result);
    assert.equal(result.stdout, `extracted ${ours}\n`);
    asar.extractAll(app.archive, theirs);
    // The link and the unpacked module carry no data in the archive: the oracle makes them, we do not.
    const noData = ['nested/deep-link.txt', 'node_modules/native/build/Release/addon.node'];
    const theirFiles = snapshot(theirs);
    assert.equal(theirFiles[noData[0]], `-> ${path.join('one', 'two', 'three', 'deep.txt')}`);
    assert.ok(theirFiles[noData[1]]);
    assert.deepEqual(snapshot(ours, { skip: [HEADER_FILE] }), snapshot(theirs, { skip: noData }));
    const files = snapshot(ours);
    assert.equal(files['empty.txt'], crypto.createHash('sha256').digest('hex'));
    assert.deepEqual(JSON.parse(fs.readFileSync(path.join(ours, HEADER_FILE), 'utf8')), header(app.archive));
    assert.match(fs.readFileSync(path.join(ours, HEADER_FILE), 'utf8'), /^\{\n {2}"files": \{\n/);
  });

  await t.test('pack of an unchanged tree is byte for byte the oracle archive', () => {
    const folder = path.join(app.dir, 'unchanged');
    assertRan(tool('extract', app.archive, folder));
    const copy = path.join(app.dir, 'repacked.asar');
    fs.copyFileSync(app.archive, copy);
    const result = tool('pack', copy, folder);
    assertRan(result);
    // Every file of the tree but the unpacked module and the link carries data.
    assert.equal(result.stdout, `packed ${copy} files=11\n`);
    assert.ok(fs.readFileSync(copy).equals(fs.readFileSync(app.archive)), 'archives differ');
    assert.deepEqual(fs.readdirSync(app.dir).filter((name) => name.includes('.tmp-')), []);
  });

  await t.test('pack of an edited tree writes the header the oracle writes, and the oracle reads it', async () => {
    const folder = path.join(app.dir, 'edited');
    assertRan(tool('extract', app.archive, folder));
    const mainBundle = path.join('.vite', 'build', 'main-Bq3xZ1.js');
    const grown = Buffer.concat([fs.readFileSync(path.join(folder, mainBundle)), Buffer.from('\n// patched\n')]);
    const shrunk = patternBytes(4 * 1024 * 1024 - 1, 'shrunk');
    for (const root of [folder, app.tree]) {
      fs.writeFileSync(path.join(root, mainBundle), grown);
      fs.writeFileSync(path.join(root, 'blobs', 'eight-mib.bin'), shrunk);
    }
    const ours = path.join(app.dir, 'ours-edited.asar');
    fs.copyFileSync(app.archive, ours);
    assertRan(tool('pack', ours, folder));
    const expected = path.join(app.dir, 'oracle-edited.asar');
    await oraclePack(app.tree, expected);

    assert.deepEqual(header(ours), header(expected));
    assert.ok(fs.readFileSync(ours).equals(fs.readFileSync(expected)), 'archives differ');
    assert.ok(asar.extractFile(ours, mainBundle).equals(grown));
    assert.ok(asar.extractFile(ours, 'blobs/ten-mib.bin').equals(fs.readFileSync(path.join(app.tree, 'blobs', 'ten-mib.bin'))));
    const blocks = (p) => asar.statFile(ours, p).integrity.blocks.length;
    assert.equal(blocks('blobs/ten-mib.bin'), 3);
    assert.equal(blocks('blobs/eight-mib.bin'), 1);
    assert.equal(asar.statFile(ours, 'node_modules/native/build/Release/addon.node').unpacked, true);
  });
});

test('header block padding matches the oracle for every header length modulo 4', async (t) => {
  const dir = tempFolder(t, 'asar-pad');
  for (const name of ['a', 'ab', 'abc', 'abcd']) {
    const tree = path.join(dir, `tree-${name}`);
    fs.mkdirSync(tree);
    fs.writeFileSync(path.join(tree, name), name);
    const expected = path.join(dir, `${name}.asar`);
    await oraclePack(tree, expected);
    const folder = path.join(dir, `out-${name}`);
    assertRan(tool('extract', expected, folder));
    const ours = path.join(dir, `${name}-ours.asar`);
    assertRan(tool('pack', ours, folder));
    assert.ok(fs.readFileSync(ours).equals(fs.readFileSync(expected)), `archive of ${name} differs`);
  }
});

test('pack leaves header members of entries without data as they were', (t) => {
  const dir = tempFolder(t, 'asar-keep');
  const folder = path.join(dir, 'folder');
  fs.mkdirSync(folder);
  const tree = {
    files: {
      a: { size: 1, offset: '0', executable: true },
      native: { size: 5, unpacked: true, integrity: { algorithm: 'SHA256', hash: 'x', blockSize: 4, blocks: ['y'] } },
      link: { link: 'a' },
      odd: { size: 3, custom: 'kept' },
      b: { size: 1, offset: '9', integrity: { algorithm: 'SHA256', hash: '', blockSize: 2, blocks: [] } },
    },
  };
  fs.writeFileSync(path.join(folder, HEADER_FILE), JSON.stringify(tree));
  fs.writeFileSync(path.join(folder, 'a'), 'A');
  fs.writeFileSync(path.join(folder, 'b'), 'bbbbb');
  const archive = path.join(dir, 'out.asar');
  assertRan(tool('pack', archive, folder));
  const written = header(archive);
  assert.deepEqual(written.files.native, tree.files.native);
  assert.deepEqual(written.files.link, tree.files.link);
  assert.deepEqual(written.files.odd, tree.files.odd);
  assert.deepEqual(written.files.a, { size: 1, offset: '0', executable: true });
  const sha = (text) => crypto.createHash('sha256').update(text).digest('hex');
  assert.deepEqual(written.files.b, {
    size: 5, offset: '1', integrity: { algorithm: 'SHA256', hash: sha('bbbbb'), blockSize: 2, blocks: [sha('bb'), sha('bb'), sha('b')] },
  });
  assert.equal(asar.extractFile(archive, 'b').toString(), 'bbbbb');
});

// Crafted archives: each is refused with a message, and nothing appears outside the target folder.
test('crafted archives are refused without writing outside the folder', async (t) => {
  const dir = tempFolder(t, 'asar-crafted');
  const data = Buffer.from('PAYLOAD!');
  const file = { size: 8, offset: '0' };
  const cases = [
    { name: 'parent name', header: { files: { '..': { files: { escaped: file } } } }, error: /unsafe entry name "\.\."/ },
    { name: 'dots only', header: { files: { '...': file } }, error: /unsafe entry name/ },
    { name: 'separator in a name', header: { files: { '../escaped': file } }, error: /unsafe entry name/ },
    { name: 'backslash in a name', header: { files: { '..\\escaped': file } }, error: /unsafe entry name/ },
    { name: 'absolute name', header: { files: { '/tmp/escaped': file } }, error: /unsafe entry name/ },
    { name: 'drive name', header: { files: { 'C:escaped': file } }, error: /unsafe entry name/ },
    { name: 'deep traversal', header: { files: { a: { files: { b: { files: { '..': file } } } } } }, error: /unsafe entry name/ },
    { name: 'negative size', header: { files: { f: { size: -1, offset: '0' } } }, error: /not a byte count/ },
    { name: 'header past the end', header: { files: { f: file } }, raw: (bytes) => { bytes.writeUInt32LE(1 << 30, 12); }, error: /runs past the end of the archive/ },
    { name: 'header block too small', header: { files: { f: file } }, options: { headerBlock: 8 }, error: /does not fit a header block/ },
    { name: 'truncated payload', header: { files: { f: { size: 64, offset: '0' } } }, error: /unexpected end of file while reading f: wanted 64 bytes/ },
    { name: 'no size pickle', header: { files: {} }, options: { sizePickle: 5 }, error: /^Error: unsupported asar size pickle$/m },
    { name: 'not JSON', header: '{"files":', error: /corrupt asar header/ },
  ];
  for (const [index, c] of cases.entries()) {
    await t.test(c.name, () => {
      const caseDir = path.join(dir, `case-${index}`);
      const target = path.join(caseDir, 'a', 'b', 'out');
      fs.mkdirSync(path.dirname(target), { recursive: true });
      const archive = path.join(caseDir, 'app.asar');
      craftArchive(archive, c.header, data, c.options);
      if (c.raw) {
        const bytes = fs.readFileSync(archive);
        c.raw(bytes);
        fs.writeFileSync(archive, bytes);
      }
      const result = tool('extract', archive, target);
      assert.notEqual(result.status, 0);
      assert.match(result.stderr, c.error);
      const outside = snapshot(caseDir, { skip: ['a/b/out'] });
      assert.deepEqual(Object.keys(outside).filter((p) => !p.startsWith('a/b/out/')), ['a', 'a/b', 'app.asar']);
      assert.ok(!fs.existsSync('/tmp/escaped'));
    });
  }
});

test('extract writes nothing for links and unpacked files, wherever they point', (t) => {
  const dir = tempFolder(t, 'asar-no-data');
  const archive = path.join(dir, 'app.asar');
  craftArchive(archive, {
    files: {
      a: { size: 1, offset: '0' },
      inside: { link: 'a' },
      outside: { link: '../../escaped' },
      absolute: { link: '/etc/passwd' },
      native: { size: 6, unpacked: true },
      modules: { unpacked: true, files: { addon: { size: 6, offset: '0', unpacked: true } } },
    },
  }, Buffer.from('A'));
  // What a real app keeps beside its archive: extract leaves it there.
  fs.mkdirSync(path.join(`${archive}.unpacked`, 'modules'), { recursive: true });
  fs.writeFileSync(path.join(`${archive}.unpacked`, 'native'), 'native');
  fs.writeFileSync(path.join(`${archive}.unpacked`, 'modules', 'addon'), 'addon!');
  const target = path.join(dir, 'out');
  assertRan(tool('extract', archive, target));
  assert.deepEqual(Object.keys(snapshot(target)), [HEADER_FILE, 'a', 'modules']);
  assert.ok(!fs.existsSync(path.join(dir, 'escaped')));
  // Packing the folder again keeps every node without data as it was.
  assertRan(tool('pack', archive, target));
  const written = header(archive);
  assert.deepEqual(written.files.outside, { link: '../../escaped' });
  assert.deepEqual(written.files.native, { size: 6, unpacked: true });
  assert.equal(asar.extractFile(archive, 'a').toString(), 'A');
});

test('command line misuse', async (t) => {
  const cases = [
    { args: [], error: 'usage: node asar-tool.cjs extract|pack <asar> <dir>' },
    { args: ['extract', 'app.asar'], error: 'usage: node asar-tool.cjs extract|pack <asar> <dir>' },
    { args: ['list', 'app.asar', 'dir'], error: 'unknown mode: list' },
  ];
  for (const c of cases) {
    await t.test(c.args.join(' ') || 'no arguments', () => {
      const result = tool(...c.args);
      assert.notEqual(result.status, 0);
      assert.ok(result.stderr.includes(`Error: ${c.error}`), result.stderr);
    });
  }
});
