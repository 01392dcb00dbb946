'use strict';
// The label patcher on a bundle shaped like the Codex app's: the patched bundle still parses, runs
// against a stand-in for Electron's menus and shows the Chinese labels; what it cannot find it skips.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('fs');
const path = require('path');
const { spawnSync } = require('child_process');
const { PATCHER, FIXTURES, tempFolder, runNode, writeUnpackedBundles } = require('./support.cjs');
const { runMainBundle, labels, clickAll } = require('./electron_standin.cjs');

const SUCCESS = 'patched Codex zh-CN labels with best-effort matching\n';
const fixtureBundle = () => fs.readFileSync(path.join(FIXTURES, 'main-bundle.js'), 'utf8');

function patch(t, mainBundle) {
  const root = tempFolder(t, 'patch');
  const files = writeUnpackedBundles(root, mainBundle);
  const result = runNode(PATCHER, [root]);
  return { root, files, result, main: fs.readFileSync(files.main, 'utf8') };
}

function nodeCheck(file) {
  return spawnSync(process.execPath, ['--check', file], { encoding: 'utf8' });
}

test('the patched fixture bundle parses, runs and shows the Chinese labels', (t) => {
  const { files, result, main } = patch(t);
  assert.equal(result.status, 0, result.stderr);
  assert.equal(result.stdout, SUCCESS);
  assert.equal(result.stderr, '', 'no warnings for a bundle that has every pattern');
  assert.equal(nodeCheck(files.main).status, 0);
  assert.ok(!main.startsWith('\uFEFF'));

  const seen = runMainBundle(main);
  assert.deepEqual(labels(seen.applicationMenu), [
    ['Codex', ['关于 Codex', '服务', '隐藏', '隐藏其他', '全部显示', '退出']],
    ['文件', ['新建窗口', '新建对话', '快速对话', '打开文件夹…', '关闭窗口', '退出登录']],
    ['编辑', ['Undo', 'Redo', 'Cut', 'Copy', 'Paste']],
    ['视图', ['放大', '缩小', '实际大小', '切换全屏', '切换侧边栏', '切换底部面板', '打开终端', '切换文件树',
      '新建浏览器标签页', '切换浏览器面板', '切换侧面板', '重新加载浏览器', '强制重新加载',
      ['Developer', ['重新加载窗口', '切换调试菜单', '从剪贴板打开深度链接', '切换查询开发者工具', '切换 React Scan']]]],
    ['Go', ['后退', '前进', '上一个对话', '下一个对话', '查找', '打开命令菜单', '命令菜单', '搜索对话', '搜索文件',
      '打开进程管理器', '显示键盘快捷键']],
    ['窗口', ['Minimize', 'Zoom']],
    ['帮助', ['Codex 文档', '新功能', '自动化', '本地环境', '工作树', '技能', '模型上下文协议', '故障排除', '发送反馈',
      '检查更新…']],
  ]);
  clickAll(seen.applicationMenu);
  assert.deepEqual(seen.dialogs.map(({ title, message, detail }) => ({ title, message, detail })), [
    { title: '无效的深度链接', message: '剪贴板不包含有效的 codex:// 深度链接。', detail: '请将 codex:// 链接复制到剪贴板，然后重试。' },
    { title: '无法更新', message: '自动更新目前不可用。', detail: undefined },
  ]);
});

test('patterns found in unexpected places are handled literally', (t) => {
  const { main } = patch(t);
  const dock = runMainBundle(main).dockMenu;
  // An id expression that only looks like the menu ids to an unescaped pattern is left alone.
  assert.equal(dock.items[0].label, 'Recent');
  // A menu found by its id gets its label first; the replacement never expands "$&" and friends.
  assert.equal(dock.items[1].label, '视图');
  assert.equal(dock.items[2].label, '帮助');
  assert.equal(dock.items[2].sublabel, "$&|$1|$'|$`");
  // A role menu that has its own label keeps it.
  assert.equal(dock.items[3].label, 'Keep');
});

test('web interface defaults: the first default locale and the first i18n flag only', (t) => {
  const { files, result } = patch(t);
  assert.equal(result.status, 0, result.stderr);
  assert.equal(fs.readFileSync(files.localeResolver, 'utf8'),
    fs.readFileSync(path.join(FIXTURES, 'locale-resolver.js'), 'utf8').replace('var t=`en-US`', 'var t=`zh-CN`'));
  assert.equal(fs.readFileSync(files.webApp, 'utf8'),
    fs.readFileSync(path.join(FIXTURES, 'app-main.js'), 'utf8').replace('enable_i18n`,!1)', 'enable_i18n`,!0)'));
});

test('a bundle without any pattern is left unchanged and the run still ends well', (t) => {
  const plain = '"use strict";var a=require(`electron`);a.Menu.setApplicationMenu(a.Menu.buildFromTemplate([{label:`?File`},{label:`?Edit`}]));\n';
  const { result, main } = patch(t, plain);
  assert.equal(result.status, 0, result.stderr);
  assert.equal(result.stdout, SUCCESS);
  assert.equal(main, plain);
  assert.equal(result.stderr, [
    'question-mark menu labels remain: 2',
    ...['文件', '视图', '帮助', '打开终端', '切换文件树', 'Codex 文档'].map((text) => `Chinese label missing, skipped: ${text}`),
    'optional Chinese label missing: 编辑',
  ].join('\n') + '\n');
});

test('the bundle that misses the zoom marker and the menu build is patched by the other steps', (t) => {
  const bundle = fixtureBundle().replace('label:`Zoom In`', 'label:`Zoom`').replace('yt=a.Menu.buildFromTemplate(vt),', 'yt=a.Menu.buildFromTemplate(vt) ,');
  const { files, result, main } = patch(t, bundle);
  assert.equal(result.status, 0, result.stderr);
  assert.equal(nodeCheck(files.main).status, 0);
  assert.match(result.stderr, /^Chinese label missing, skipped: 打开终端$/m);
  const menu = labels(runMainBundle(main).applicationMenu);
  assert.deepEqual(menu.map((item) => item[0]), ['Codex', '文件', '编辑', '视图', 'Go', '窗口', '帮助']);
  assert.deepEqual(menu[1][1], ['New Window', 'New Thread', 'Quick Chat', 'Open Folder…', 'Close Window', '退出登录']);
});

test('the menu id object is chosen by what the bundle holds', async (t) => {
  for (const [ids, expected] of [['t.do', '文件'], ['t.Fa', '文件'], ['t.Xy', 'File']]) {
    await t.test(ids, () => {
      const bundle = fixtureBundle().replaceAll('t.Ka', ids).replace('t={Ka:', `t={${ids.slice(2)}:`);
      const { result, main } = patch(t, bundle);
      assert.equal(result.status, 0, result.stderr);
      assert.equal(labels(runMainBundle(main).applicationMenu)[1][0], expected);
    });
  }
});

test('the first bundle of the sorted listing is patched', (t) => {
  const root = tempFolder(t, 'patch-order');
  const files = writeUnpackedBundles(root);
  const build = path.dirname(files.main);
  // Created before the fixture's name and after it: creation order must not decide.
  const later = path.join(build, 'main-zz.js');
  const first = path.join(build, 'main-0a.js');
  fs.writeFileSync(later, fixtureBundle());
  fs.renameSync(files.main, first);
  fs.writeFileSync(files.main, fixtureBundle());
  assert.equal(runNode(PATCHER, [root]).status, 0);
  assert.ok(fs.readFileSync(first, 'utf8').includes('label:`文件`'));
  assert.equal(fs.readFileSync(later, 'utf8'), fixtureBundle());
  assert.equal(fs.readFileSync(files.main, 'utf8'), fixtureBundle());
});

test('missing arguments and bundles are failures', async (t) => {
  const root = tempFolder(t, 'patch-missing');
  const files = writeUnpackedBundles(root);
  const cases = [
    { name: 'no folder', args: [], error: 'usage: node patch-codex-zh-cn.cjs <unpacked-asar-dir>' },
    { name: 'no main bundle', remove: files.main, error: `file not found in ${path.join(root, '.vite', 'build')}: main-*.js` },
    { name: 'no locale resolver', remove: files.localeResolver, error: `file not found in ${path.join(root, 'webview', 'assets')}: locale-resolver-*.js` },
    { name: 'no web folder', removeDir: path.join(root, 'webview'), error: `file not found in ${path.join(root, 'webview', 'assets')}: app-main-*.js` },
  ];
  for (const c of cases) {
    await t.test(c.name, () => {
      writeUnpackedBundles(root);
      if (c.remove) fs.rmSync(c.remove);
      if (c.removeDir) fs.rmSync(c.removeDir, { recursive: true });
      const before = fs.existsSync(files.main) ? fs.readFileSync(files.main, 'utf8') : null;
      const result = runNode(PATCHER, c.args || [root]);
      assert.notEqual(result.status, 0);
      assert.ok(result.stderr.includes(`Error: ${c.error}`), result.stderr);
      // Nothing is written before every bundle has been found.
      if (before !== null) assert.equal(fs.readFileSync(files.main, 'utf8'), before);
    });
  }
});
