'use strict';
// The scripts are written out exactly as stored, so their stored form is what reaches Windows: the
// Node.js scripts as UTF-8 with a byte-order mark, the PowerShell script as plain ASCII, all CR LF.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('fs');
const path = require('path');
const { SCRIPTS } = require('./support.cjs');

const FORMS = [
  { file: 'asar-tool.cjs', bom: true, ascii: false },
  { file: 'patch-codex-zh-cn.cjs', bom: true, ascii: false },
];
if (fs.existsSync(path.join(SCRIPTS, 'install-codex-zh-cn.ps1'))) {
  FORMS.push({ file: 'install-codex-zh-cn.ps1', bom: false, ascii: true });
}

for (const form of FORMS) {
  test(form.file, () => {
    const bytes = fs.readFileSync(path.join(SCRIPTS, form.file));
    const bom = bytes.subarray(0, 3).equals(Buffer.from([0xef, 0xbb, 0xbf]));
    assert.equal(bom, form.bom, 'byte-order mark');
    const text = bytes.toString('latin1');
    assert.equal(text.replace(/\r\n/g, '').search(/[\r\n]/), -1, 'every line ends in CR LF');
    assert.ok(text.endsWith('\r\n'), 'the last line ends too');
    if (form.ascii) assert.equal(text.search(/[^\x00-\x7f]/), -1, 'ASCII only');
    else assert.ok(Buffer.from(bytes.toString('utf8'), 'utf8').equals(bytes), 'valid UTF-8');
  });
}
