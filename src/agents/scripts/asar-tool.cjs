'use strict';
// Unpacks an Electron application archive (app.asar) into a folder and packs that folder back into
// the archive, so that the localizer can patch the app's bundles in between.
//
//   node asar-tool.cjs extract <asar> <dir>   writes every file with data and the header (.asar-header.json)
//   node asar-tool.cjs pack <asar> <dir>      rebuilds the archive from the header and the files
//
// Only plain Node.js (16 and later) APIs: the script runs on whatever Node.js the user has, or on the
// app's own executable in ELECTRON_RUN_AS_NODE mode.
const fs = require('fs');
const path = require('path');
const crypto = require('crypto');

const HEADER_FILE = '.asar-header.json';
const DEFAULT_BLOCK_SIZE = 4 * 1024 * 1024;
const COPY_CHUNK = 1024 * 1024;

// Fills `length` bytes from `position` or fails: a short read never passes for a whole one.
function readExactly(fd, length, position, what) {
  const buffer = Buffer.alloc(length);
  let done = 0;
  while (done < length) {
    const got = fs.readSync(fd, buffer, done, length - done, position + done);
    if (got === 0) {
      throw new Error(`unexpected end of file while reading ${what}: wanted ${length} bytes at offset ${position}, got ${done}`);
    }
    done += got;
  }
  return buffer;
}

function readArchiveHeader(fd) {
  const prefix = readExactly(fd, 16, 0, 'the archive header');
  if (prefix.readUInt32LE(0) !== 4) throw new Error('unsupported asar size pickle');
  const headerBlockSize = prefix.readUInt32LE(4);
  const jsonLength = prefix.readUInt32LE(12);
  const archiveSize = fs.fstatSync(fd).size;
  if (16 + jsonLength > archiveSize) {
    throw new Error(`corrupt asar header: a header text of ${jsonLength} bytes runs past the end of the archive (${archiveSize} bytes)`);
  }
  if (headerBlockSize < 8 || jsonLength > headerBlockSize - 8) {
    throw new Error(`corrupt asar header: a header text of ${jsonLength} bytes does not fit a header block of ${headerBlockSize}`);
  }
  const json = readExactly(fd, jsonLength, 16, 'the archive header').toString('utf8');
  let header;
  try {
    header = JSON.parse(json);
  } catch (error) {
    throw new Error(`corrupt asar header: ${error.message}`);
  }
  if (!isFolder(header)) throw new Error('corrupt asar header: the root is not a folder');
  return { header, dataStart: 8 + headerBlockSize };
}

function isObject(value) {
  return value !== null && typeof value === 'object' && !Array.isArray(value);
}

function isFolder(node) {
  return isObject(node) && isObject(node.files);
}

// An entry name is one path component: anything that could reach outside the folder is refused
// (Windows also reads names made of dots and blanks alone as "." or "..").
function checkEntryName(name, where) {
  const bad =
    /^[. ]*$/.test(name) || name.includes('/') || name.includes('\\') ||
    name.includes('\0') || /^[A-Za-z]:/.test(name);
  if (bad) throw new Error(`refusing unsafe entry name ${JSON.stringify(name)} in ${where || '/'}`);
}

function carriesData(node) {
  return node.size !== undefined && node.offset !== undefined && node.unpacked !== true;
}

function byteCount(value, what, where) {
  const number = typeof value === 'string' && /^[0-9]+$/.test(value) ? Number(value) : value;
  if (typeof number !== 'number' || !Number.isSafeInteger(number) || number < 0) {
    throw new Error(`corrupt asar header: ${what} of ${where} is not a byte count: ${JSON.stringify(value)}`);
  }
  return number;
}

// Every node, depth first, each before its children, children in the order of their "files" object.
function walk(folder, relative, visit) {
  for (const name of Object.keys(folder.files)) {
    checkEntryName(name, relative);
    const node = folder.files[name];
    const entry = relative ? `${relative}/${name}` : name;
    if (!isObject(node)) throw new Error(`corrupt asar header: entry ${entry} is not an object`);
    visit(node, entry);
    if (isFolder(node)) walk(node, entry, visit);
  }
}

function copyRange(fromFd, position, size, toFd, what) {
  for (let done = 0; done < size; ) {
    const length = Math.min(COPY_CHUNK, size - done);
    const chunk = readExactly(fromFd, length, position + done, what);
    fs.writeSync(toFd, chunk, 0, length);
    done += length;
  }
}

function withFile(file, flags, use) {
  const fd = fs.openSync(file, flags);
  try {
    return use(fd);
  } finally {
    fs.closeSync(fd);
  }
}

function extract(archive, dir) {
  withFile(archive, 'r', (fd) => {
    const { header, dataStart } = readArchiveHeader(fd);
    // Check the whole tree before the folder is touched: a crafted archive writes nothing at all.
    walk(header, '', (node, entry) => {
      if (!isFolder(node) && node.link === undefined) {
        if (node.size !== undefined) byteCount(node.size, 'size', entry);
        if (node.offset !== undefined) byteCount(node.offset, 'offset', entry);
      }
    });
    fs.rmSync(dir, { recursive: true, force: true });
    fs.mkdirSync(dir, { recursive: true });
    fs.writeFileSync(path.join(dir, HEADER_FILE), JSON.stringify(header, null, 2), 'utf8');
    // Links and unpacked files (kept beside the archive) carry no data in it: the header keeps them
    // for packing, and nothing is written for them here, so no link can point anywhere.
    walk(header, '', (node, entry) => {
      const target = path.join(dir, ...entry.split('/'));
      if (isFolder(node)) {
        fs.mkdirSync(target, { recursive: true });
      } else if (node.link === undefined && carriesData(node)) {
        fs.mkdirSync(path.dirname(target), { recursive: true });
        const size = byteCount(node.size, 'size', entry);
        const position = dataStart + byteCount(node.offset, 'offset', entry);
        withFile(target, 'w', (out) => copyRange(fd, position, size, out, entry));
        if (node.executable === true) fs.chmodSync(target, 0o755);
      }
    });
  });
  console.log(`extracted ${dir}`);
}

// Size and integrity of one file from its bytes on disk, the last block always hashed (possibly empty).
function measure(file, blockSize) {
  const whole = crypto.createHash('sha256');
  const blocks = [];
  let size = 0;
  withFile(file, 'r', (fd) => {
    const total = fs.fstatSync(fd).size;
    while (size < total) {
      const length = Math.min(blockSize, total - size);
      const block = readExactly(fd, length, size, file);
      whole.update(block);
      blocks.push(crypto.createHash('sha256').update(block).digest('hex'));
      size += length;
    }
    // After a last full block (or for an empty file) the final block is the empty one.
    if (size % blockSize === 0) blocks.push(crypto.createHash('sha256').digest('hex'));
  });
  return { size, hash: whole.digest('hex'), blocks };
}

function collectPackFiles(header, dir) {
  const files = [];
  walk(header, '', (node, entry) => {
    if (!isFolder(node) && node.link === undefined && carriesData(node)) {
      files.push({ node, file: path.join(dir, ...entry.split('/')) });
    }
  });
  return files;
}

function updateEntry(node, file) {
  const integrity = isObject(node.integrity) ? node.integrity : null;
  const blockSize = integrity && Number.isSafeInteger(integrity.blockSize) && integrity.blockSize > 0
    ? integrity.blockSize
    : DEFAULT_BLOCK_SIZE;
  const measured = measure(file, blockSize);
  node.size = measured.size;
  if (integrity) {
    integrity.hash = measured.hash;
    integrity.blocks = measured.blocks;
  }
  return measured.size;
}

function pack(archive, dir) {
  const header = JSON.parse(fs.readFileSync(path.join(dir, HEADER_FILE), 'utf8'));
  if (!isFolder(header)) throw new Error(`${HEADER_FILE} does not hold an archive tree`);
  const files = collectPackFiles(header, dir);
  let offset = 0;
  for (const entry of files) {
    entry.size = updateEntry(entry.node, entry.file);
    entry.node.offset = String(offset);
    offset += entry.size;
  }
  const json = Buffer.from(JSON.stringify(header), 'utf8');
  const payload = 4 + json.length + ((4 - (json.length % 4)) % 4);
  const head = Buffer.alloc(16 + payload - 4);
  head.writeUInt32LE(4, 0);
  head.writeUInt32LE(4 + payload, 4);
  head.writeUInt32LE(payload, 8);
  head.writeUInt32LE(json.length, 12);
  json.copy(head, 16);
  const temporary = `${archive}.tmp-${process.pid}`;
  withFile(temporary, 'w', (out) => {
    fs.writeSync(out, head, 0, head.length);
    for (const entry of files) {
      // The bytes written are exactly the bytes measured: a file that changed meanwhile is a failure.
      withFile(entry.file, 'r', (fd) => {
        const now = fs.fstatSync(fd).size;
        if (now !== entry.size) throw new Error(`${entry.file} changed while packing (${entry.size} bytes, now ${now})`);
        copyRange(fd, 0, entry.size, out, entry.file);
      });
    }
  });
  fs.renameSync(temporary, archive);
  console.log(`packed ${archive} files=${files.length}`);
}

function main(argv) {
  const [mode, archive, dir] = argv;
  if (!mode || !archive || !dir) throw new Error('usage: node asar-tool.cjs extract|pack <asar> <dir>');
  if (mode === 'extract') extract(archive, dir);
  else if (mode === 'pack') pack(archive, dir);
  else throw new Error(`unknown mode: ${mode}`);
}

main(process.argv.slice(2));
