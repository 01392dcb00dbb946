'use strict';
// Gives the unpacked Codex app Simplified Chinese menu labels and makes its web interface default to
// zh-CN. It works on exact text patterns of the minified bundles and skips whatever it does not find,
// so a Codex build whose bundles differ is still patched as far as it matches, never broken.
//
//   node patch-codex-zh-cn.cjs <unpacked-asar-dir>
//
// Only plain Node.js (16 and later) APIs. Chinese texts are written as \u escapes; the two literal
// characters of the zoom marker below are the only exception.
const fs = require('fs');
const path = require('path');

const ZH = {
  file: '\u6587\u4ef6',
  edit: '\u7f16\u8f91',
  view: '\u89c6\u56fe',
  window: '\u7a97\u53e3',
  help: '\u5e2e\u52a9',
  logout: '\u9000\u51fa\u767b\u5f55',
  newWindow: '\u65b0\u5efa\u7a97\u53e3',
  newThread: '\u65b0\u5efa\u5bf9\u8bdd',
  quickChat: '\u5feb\u901f\u5bf9\u8bdd',
  openFolder: '\u6253\u5f00\u6587\u4ef6\u5939\u2026',
  closeWindow: '\u5173\u95ed\u7a97\u53e3',
  commandMenu: '\u547d\u4ee4\u83dc\u5355',
  openCommandMenu: '\u6253\u5f00\u547d\u4ee4\u83dc\u5355',
  searchFiles: '\u641c\u7d22\u6587\u4ef6',
  searchChats: '\u641c\u7d22\u5bf9\u8bdd',
  processManager: '\u6253\u5f00\u8fdb\u7a0b\u7ba1\u7406\u5668',
  sidebar: '\u5207\u6362\u4fa7\u8fb9\u680f',
  bottom: '\u5207\u6362\u5e95\u90e8\u9762\u677f',
  terminal: '\u6253\u5f00\u7ec8\u7aef',
  fileTree: '\u5207\u6362\u6587\u4ef6\u6811',
  browserTab: '\u65b0\u5efa\u6d4f\u89c8\u5668\u6807\u7b7e\u9875',
  browserPanel: '\u5207\u6362\u6d4f\u89c8\u5668\u9762\u677f',
  sidePanel: '\u5207\u6362\u4fa7\u9762\u677f',
  reloadBrowser: '\u91cd\u65b0\u52a0\u8f7d\u6d4f\u89c8\u5668',
  hardReload: '\u5f3a\u5236\u91cd\u65b0\u52a0\u8f7d',
  reloadWindow: '\u91cd\u65b0\u52a0\u8f7d\u7a97\u53e3',
  find: '\u67e5\u627e',
  prevChat: '\u4e0a\u4e00\u4e2a\u5bf9\u8bdd',
  nextChat: '\u4e0b\u4e00\u4e2a\u5bf9\u8bdd',
  back: '\u540e\u9000',
  forward: '\u524d\u8fdb',
  zoomIn: '\u653e\u5927',
  zoomOut: '\u7f29\u5c0f',
  actual: '\u5b9e\u9645\u5927\u5c0f',
  full: '\u5207\u6362\u5168\u5c4f',
  copyConversationPath: '\u590d\u5236\u5bf9\u8bdd\u8def\u5f84',
  pin: '\u7f6e\u9876\u5bf9\u8bdd',
  rename: '\u91cd\u547d\u540d\u5bf9\u8bdd',
  archive: '\u5f52\u6863\u5bf9\u8bdd',
  cwd: '\u590d\u5236\u5de5\u4f5c\u76ee\u5f55',
  session: '\u590d\u5236\u4f1a\u8bdd ID',
  deeplinkCopy: '\u590d\u5236\u6df1\u5ea6\u94fe\u63a5',
  debug: '\u5207\u6362\u8c03\u8bd5\u83dc\u5355',
  deeplinkOpen: '\u4ece\u526a\u8d34\u677f\u6253\u5f00\u6df1\u5ea6\u94fe\u63a5',
  queryDev: '\u5207\u6362\u67e5\u8be2\u5f00\u53d1\u8005\u5de5\u5177',
  reactScan: '\u5207\u6362 React Scan',
  updates: '\u68c0\u67e5\u66f4\u65b0\u2026',
  updatesUnavailable: '\u65e0\u6cd5\u66f4\u65b0',
  updatesMsg: '\u81ea\u52a8\u66f4\u65b0\u76ee\u524d\u4e0d\u53ef\u7528\u3002',
  docs: 'Codex \u6587\u6863',
  whatsNew: '\u65b0\u529f\u80fd',
  automations: '\u81ea\u52a8\u5316',
  localEnv: '\u672c\u5730\u73af\u5883',
  worktrees: '\u5de5\u4f5c\u6811',
  skills: '\u6280\u80fd',
  mcp: '\u6a21\u578b\u4e0a\u4e0b\u6587\u534f\u8bae',
  troubleshooting: '\u6545\u969c\u6392\u9664',
  feedback: '\u53d1\u9001\u53cd\u9988',
  shortcuts: '\u663e\u793a\u952e\u76d8\u5feb\u6377\u952e',
  invalidDeep: '\u65e0\u6548\u7684\u6df1\u5ea6\u94fe\u63a5',
  invalidMsg: '\u526a\u8d34\u677f\u4e0d\u5305\u542b\u6709\u6548\u7684 codex:// \u6df1\u5ea6\u94fe\u63a5\u3002',
  invalidDetail: '\u8bf7\u5c06 codex:// \u94fe\u63a5\u590d\u5236\u5230\u526a\u8d34\u677f\uff0c\u7136\u540e\u91cd\u8bd5\u3002',
};

// The Zoom In item once step one has translated it: the statement that the menu variables' labels
// are set in front of.
const ZOOM_MARKER = 'let gt=[{label:`放大`,accelerator:`CmdOrCtrl+Plus`';

// English literals replaced wherever they occur: [kind, English text, key, text before it].
const LITERALS = [
  ['label', 'Log Out', 'logout'],
  ['label', 'Reload Window', 'reloadWindow'],
  ['label', 'Toggle Debug Menu', 'debug'],
  ['label', 'Open Deeplink from Clipboard', 'deeplinkOpen'],
  ['label', 'Toggle Query Devtools', 'queryDev'],
  ['label', 'Toggle React Scan', 'reactScan'],
  ['label', 'Check for Updates\u2026', 'updates', 'ct={'],
  ['title', 'Updates Unavailable', 'updatesUnavailable'],
  ['message', 'Automatic updates are unavailable right now.', 'updatesMsg'],
  ['label', 'Zoom In', 'zoomIn'],
  ['label', 'Zoom Out', 'zoomOut'],
  ['label', 'Actual Size', 'actual'],
  ['label', 'Toggle Full Screen', 'full'],
  ['label', 'Codex Documentation', 'docs'],
  ['label', "What's new", 'whatsNew'],
  ['label', 'Automations', 'automations'],
  ['label', 'Local Environments', 'localEnv'],
  ['label', 'Worktrees', 'worktrees'],
  ['label', 'Skills', 'skills'],
  ['label', 'Model Context Protocol', 'mcp'],
  ['label', 'Troubleshooting', 'troubleshooting'],
  ['label', 'Send Feedback', 'feedback'],
  ['title', 'Invalid Deeplink', 'invalidDeep'],
  ['message', 'Clipboard does not contain a valid codex:// deeplink.', 'invalidMsg'],
  ['detail', 'Copy a codex:// URL to the clipboard and try again.', 'invalidDetail'],
];

// Bundle variables holding menu items, and the key whose text becomes their label.
const ITEM_VARIABLES = [
  ['T', 'newWindow'], ['S', 'newThread'], ['w', 'quickChat'], ['j', 'openFolder'], ['O', 'closeWindow'],
  ['C', 'newThread'], ['A', 'closeWindow'], ['ce', 'openCommandMenu'], ['le', 'commandMenu'],
  ['de', 'searchChats'], ['ue', 'searchFiles'], ['fe', 'processManager'], ['me', 'copyConversationPath'],
  ['he', 'pin'], ['ge', 'rename'], ['_e', 'archive'], ['ve', 'cwd'], ['ye', 'session'],
  ['be', 'deeplinkCopy'], ['Se', 'sidebar'], ['Ce', 'bottom'], ['we', 'terminal'], ['Te', 'fileTree'],
  ['De', 'browserTab'], ['Ee', 'browserPanel'], ['ze', 'reloadBrowser'], ['Be', 'hardReload'],
  ['He', 'sidePanel'], ['We', 'find'], ['Ke', 'prevChat'], ['Je', 'prevChat'], ['Xe', 'nextChat'],
  ['Qe', 'nextChat'], ['ot', 'back'], ['st', 'forward'],
];

// Labels of the built menu (items that the bundle defines elsewhere or that Electron adds).
const BUILT_MENU_LABELS = {
  'Open Terminal': ZH.terminal,
  'Toggle File Tree': ZH.fileTree,
  Find: ZH.find,
  'Previous Chat': ZH.prevChat,
  'Next Chat': ZH.nextChat,
  Back: ZH.back,
  Forward: ZH.forward,
  'Open Process Manager': ZH.processManager,
  'Command Menu': ZH.commandMenu,
  'Search Files': ZH.searchFiles,
  'Search Chats': ZH.searchChats,
  'Show Keyboard Shortcuts': ZH.shortcuts,
  'About Codex': '\u5173\u4e8e Codex',
  Quit: '\u9000\u51fa',
  Services: '\u670d\u52a1',
  Hide: '\u9690\u85cf',
  'Hide Others': '\u9690\u85cf\u5176\u4ed6',
  Unhide: '\u5168\u90e8\u663e\u793a',
};

const ROLE_MENUS = { editMenu: 'edit', windowMenu: 'window', help: 'help' };

const quoted = (text) => '`' + text + '`';
const escapeRegExp = (text) => text.replace(/[.*+?^${}()|[\]\\]/g, '\\$&');

// Every occurrence replaced by the text as it stands: split and join never expand "$&" or "$1".
function replaceAllExact(text, from, to) {
  return text.split(from).join(to);
}

function replaceFirstExact(text, from, to) {
  const at = text.indexOf(from);
  return at < 0 ? text : text.slice(0, at) + to + text.slice(at + from.length);
}

// Inserts `insertion` after every occurrence of `marker` that is not followed by a longer name or by
// a label already.
function insertAfterEach(text, marker, insertion) {
  let out = '';
  let from = 0;
  for (let at = text.indexOf(marker); at >= 0; at = text.indexOf(marker, at + marker.length)) {
    const end = at + marker.length;
    const rest = text.slice(end, end + 7);
    if (/^[\w$]/.test(rest) || rest.startsWith(',label:')) continue;
    out += text.slice(from, end) + insertion;
    from = end;
  }
  return out + text.slice(from);
}

function menuIdExpr(text) {
  if (text.includes('t.Ka.file')) return 't.Ka';
  if (text.includes('t.do.file')) return 't.do';
  return 't.Fa';
}

function applyExactReplacements(text, M) {
  text = replaceAllExact(text, `let ut={label:${quoted('File')},id:${M}.file,submenu:[]}`,
    `let ut={label:${quoted(ZH.file)},id:${M}.file,submenu:[]}`);
  text = replaceAllExact(text, `ft={label:${quoted('View')},id:${M}.view,submenu:[]}`,
    `ft={label:${quoted(ZH.view)},id:${M}.view,submenu:[]}`);
  text = insertAfterEach(text, `{role:${quoted('windowMenu')},id:${M}.window`, `,label:${quoted(ZH.window)}`);
  text = replaceAllExact(text, `{role:${quoted('help')},id:${M}.help,submenu:[`,
    `{role:${quoted('help')},id:${M}.help,label:${quoted(ZH.help)},submenu:[`);
  text = insertAfterEach(text, `{role:${quoted('editMenu')},id:${M}.edit`, `,label:${quoted(ZH.edit)}`);
  for (const [kind, english, key, before = ''] of LITERALS) {
    text = replaceAllExact(text, `${before}${kind}:${quoted(english)}`, `${before}${kind}:${quoted(ZH[key])}`);
  }
  return text;
}

// Each assignment is guarded on its own: a bundle that lacks a variable (or declares it later) must
// still start, and one miss must not stop the other labels.
function labelItemVariables(text) {
  const marker = ZOOM_MARKER;
  if (!text.includes(marker)) return text;
  const statement = ITEM_VARIABLES.map(([name, key]) =>
    `try{if(${name}&&typeof ${name}==="object")${name}.label=${JSON.stringify(ZH[key])}}catch{}`).join('');
  return replaceFirstExact(text, marker, statement + marker);
}

function labelBuiltMenu(text, M) {
  const statement = `yt=a.Menu.buildFromTemplate(vt),bt=yt.getMenuItemById(${M}.file)?.submenu;`;
  const walker =
    `function(m){try{const r=${JSON.stringify(BUILT_MENU_LABELS)},s=new Set,` +
    'w=u=>{if(!u||s.has(u))return;s.add(u);for(const i of u.items||[]){' +
    'if(typeof i.label==="string"&&Object.prototype.hasOwnProperty.call(r,i.label))i.label=r[i.label];' +
    'if(i.submenu)w(i.submenu)}};w(m)}catch{}return m}';
  return replaceAllExact(text, statement,
    `yt=(${walker})(a.Menu.buildFromTemplate(vt)),bt=yt.getMenuItemById(${M}.file)?.submenu;`);
}

function ensureRoleMenuLabel(text) {
  const pattern = /\{role:(`|")(editMenu|windowMenu|help)\1,id:([^,{}]+)([^{}]*)\}/g;
  return text.replace(pattern, (whole, quote, role, id, rest) => {
    if (/(^|,)\s*label\s*:/.test(rest)) return whole;
    return `{role:${quote}${role}${quote},id:${id},label:${quoted(ZH[ROLE_MENUS[role]])}${rest}}`;
  });
}

// Whether the object literal whose members continue at `start` has the member `key` at its own level.
function hasTopLevelMember(text, start, key) {
  let depth = 0;
  for (let i = start; i < text.length; i++) {
    const c = text[i];
    if (c === '`' || c === '"' || c === "'") {
      for (i++; i < text.length && text[i] !== c; i++) if (text[i] === '\\') i++;
    } else if (c === '(' || c === '[' || c === '{') {
      depth++;
    } else if (c === ')' || c === ']' || c === '}') {
      if (depth === 0) return false;
      depth--;
    } else if (depth === 0 && c === ',' && text.startsWith(`${key}:`, i + 1)) {
      return true;
    }
  }
  return false;
}

function ensureMenuLabelById(text, M) {
  const pattern = new RegExp(`\\{(label:\`[^\`]*\`,)?id:${escapeRegExp(M)}\\.(file|view)(?![\\w$])`, 'g');
  return text.replace(pattern, (whole, label, which, offset) => {
    if (!hasTopLevelMember(text, offset + whole.length, 'submenu')) return whole;
    return `{label:${quoted(ZH[which])},id:${M}.${which}`;
  });
}

function patchMainBundle(text) {
  const M = menuIdExpr(text);
  text = applyExactReplacements(text, M);
  text = labelItemVariables(text);
  text = labelBuiltMenu(text, M);
  text = ensureRoleMenuLabel(text);
  text = ensureMenuLabelById(text, M);
  return text;
}

function patchLocaleResolver(text) {
  return replaceFirstExact(text, 'var t=`en-US`,n=Object.assign', 'var t=`zh-CN`,n=Object.assign');
}

function patchWebAppBundle(text) {
  return replaceFirstExact(text, 'enable_i18n`,!1)', 'enable_i18n`,!0)');
}

// The first matching name of the folder's sorted listing (listing order differs between file systems).
function findFile(dir, prefix, suffix) {
  let names = [];
  try {
    names = fs.readdirSync(dir).sort();
  } catch (error) {
    if (error.code !== 'ENOENT' && error.code !== 'ENOTDIR') throw error;
  }
  const name = names.find((n) => n.length >= prefix.length + suffix.length && n.startsWith(prefix) && n.endsWith(suffix));
  if (!name) throw new Error(`file not found in ${dir}: ${prefix}*${suffix}`);
  return path.join(dir, name);
}

function patchText(file, change) {
  const before = fs.readFileSync(file, 'utf8');
  const after = change(before);
  if (after !== before) fs.writeFileSync(file, after.replace(/^\uFEFF/, ''), 'utf8');
  return after;
}

function reportMissingLabels(main) {
  const questionMarks = (main.match(/label:`\?/g) || []).length;
  if (questionMarks > 0) console.error(`question-mark menu labels remain: ${questionMarks}`);
  for (const key of ['file', 'view', 'help', 'terminal', 'fileTree', 'docs']) {
    if (!main.includes(ZH[key])) console.error(`Chinese label missing, skipped: ${ZH[key]}`);
  }
  if (!main.includes(ZH.edit)) console.error(`optional Chinese label missing: ${ZH.edit}`);
}

function main(argv) {
  const root = argv[0];
  if (!root) throw new Error('usage: node patch-codex-zh-cn.cjs <unpacked-asar-dir>');
  const mainBundle = findFile(path.join(root, '.vite', 'build'), 'main-', '.js');
  const webApp = findFile(path.join(root, 'webview', 'assets'), 'app-main-', '.js');
  const localeResolver = findFile(path.join(root, 'webview', 'assets'), 'locale-resolver-', '.js');
  const patchedMain = patchText(mainBundle, patchMainBundle);
  patchText(webApp, patchWebAppBundle);
  patchText(localeResolver, patchLocaleResolver);
  reportMissingLabels(patchedMain);
  console.log('patched Codex zh-CN labels with best-effort matching');
}

main(process.argv.slice(2));
