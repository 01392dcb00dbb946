'use strict';
// Runs a main bundle in `vm` against a stand-in for the parts of Electron that the Codex menu code
// uses: Menu.buildFromTemplate (with the default labels and submenus that Electron gives roles),
// getMenuItemById, the application and dock menus, and message boxes.
const vm = require('vm');

const ROLE_LABELS = { appMenu: 'Codex', editMenu: 'Edit', windowMenu: 'Window', help: 'Help' };
const ROLE_SUBMENUS = {
  appMenu: ['About Codex', 'Services', 'Hide', 'Hide Others', 'Unhide', 'Quit'],
  editMenu: ['Undo', 'Redo', 'Cut', 'Copy', 'Paste'],
  windowMenu: ['Minimize', 'Zoom'],
};

class Menu {
  constructor(items) {
    this.items = items;
  }
  getMenuItemById(id) {
    for (const item of this.items) {
      if (item.id === id) return item;
      const inner = item.submenu && item.submenu.getMenuItemById(id);
      if (inner) return inner;
    }
    return null;
  }
  static buildFromTemplate(template) {
    return new Menu(template.map(toItem));
  }
}

function toItem(entry) {
  const item = { ...entry };
  if (item.label === undefined && item.role) item.label = ROLE_LABELS[item.role];
  if (Array.isArray(entry.submenu)) item.submenu = Menu.buildFromTemplate(entry.submenu);
  else if (!entry.submenu && ROLE_SUBMENUS[entry.role]) {
    item.submenu = Menu.buildFromTemplate(ROLE_SUBMENUS[entry.role].map((label) => ({ label })));
  }
  return item;
}

// The menus and dialogs a run of the bundle produced.
function runMainBundle(code) {
  const seen = { applicationMenu: null, dockMenu: null, dialogs: [] };
  const electron = {
    Menu: class extends Menu {
      static setApplicationMenu(menu) {
        seen.applicationMenu = menu;
      }
    },
    app: { dock: { setMenu: (menu) => { seen.dockMenu = menu; } } },
    dialog: { showMessageBox: (options) => { seen.dialogs.push(options); } },
  };
  const require = (name) => {
    if (name === 'electron') return electron;
    throw new Error(`the bundle asked for ${name}`);
  };
  vm.runInNewContext(code, { require, console }, { filename: 'main-bundle.js' });
  return seen;
}

// Labels of a built menu as nested arrays ([label, [sub labels...]] per item with a submenu), made in
// this realm so that they compare equal to plain arrays.
function labels(menu) {
  return Array.from(menu.items)
    .filter((item) => item.type !== 'separator')
    .map((item) => (item.submenu ? [item.label, labels(item.submenu)] : item.label));
}

function clickAll(menu) {
  for (const item of menu.items) {
    if (typeof item.click === 'function') item.click();
    if (item.submenu) clickAll(item.submenu);
  }
}

module.exports = { runMainBundle, labels, clickAll };
