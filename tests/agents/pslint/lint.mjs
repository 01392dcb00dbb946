// Syntax check of PowerShell scripts with the tree-sitter PowerShell grammar: there is no PowerShell
// on the build machines, so this is the one check the embedded scripts get before they reach Windows.
//
//   node lint.mjs FILE...                  exits 1 when any file holds an ERROR or MISSING node
//   node lint.mjs --expect-errors FILE...  exits 0 only when every file holds one (the check checks)
//
// Exit 2: the grammar could not be loaded (run scripts/install-deps.sh).
import { readFileSync } from 'node:fs';

let Parser, PowerShell;
try {
  Parser = (await import('tree-sitter')).default;
  PowerShell = (await import('tree-sitter-powershell')).default;
} catch (error) {
  console.error(`pslint: cannot load the PowerShell grammar (${error.message}); run scripts/install-deps.sh`);
  process.exit(2);
}

const args = process.argv.slice(2);
const expectErrors = args[0] === '--expect-errors';
const files = expectErrors ? args.slice(1) : args;
if (files.length === 0) {
  console.error('pslint: no files given');
  process.exit(2);
}

const parser = new Parser();
parser.setLanguage(PowerShell);

// Every ERROR and MISSING node, with its position (1-based line and column).
function problems(root) {
  const found = [];
  const walk = (node) => {
    if (node.type === 'ERROR' || node.isMissing) {
      const at = `${node.startPosition.row + 1}:${node.startPosition.column + 1}`;
      found.push(`${at} ${node.isMissing ? `MISSING ${node.type}` : 'ERROR'}: ${JSON.stringify(node.text.slice(0, 60))}`);
    }
    for (const child of node.children) walk(child);
  };
  walk(root);
  return found;
}

let failed = false;
for (const file of files) {
  const text = readFileSync(file, 'utf8');
  // The callback form reads any length (the plain string form has a buffer limit).
  const tree = parser.parse((index) => text.slice(index, index + 4096));
  const found = problems(tree.rootNode);
  if (expectErrors) {
    if (found.length === 0) {
      console.error(`${file}: expected syntax errors, found none`);
      failed = true;
    } else {
      console.log(`${file}: ${found.length} problem(s) found, as expected`);
    }
  } else if (found.length > 0) {
    for (const problem of found) console.error(`${file}:${problem}`);
    failed = true;
  } else {
    console.log(`${file}: ok`);
  }
}
process.exit(failed ? 1 : 0);
