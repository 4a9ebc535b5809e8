// node tools/page-data.mjs ROOT OUT: writes the module the page is built
// with: the dictionary's keywords and predefined names with their kinds, for the editor's
// highlighting, and the project's examples, for the examples menu.
import { readFileSync, readdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';

const [root, out] = process.argv.slice(2);

// The dictionary lists its identifiers as "NAME,type,kind,..." lines up to
// "*END*,", then one keyword a line; the lines above the identifiers are
// numbers and notes, which hold no comma or start with a digit.
function dictionaryWords(text) {
  const lines = text.split(/\r?\n/).map((line) => line.trim());
  const end = lines.indexOf('*END*,');
  if (end < 0) throw new Error('INTERP.DIC has no *END*, line');
  // NAME,type,kind,...: kind 0 is a constant, 2 and 3 routines, 4 a type.
  const identifier = /^([A-Z][A-Z0-9_]*),-?\d+,(\d+)(,-?\d+){5}$/;
  const kinds = { 0: 'constant', 2: 'routine', 3: 'routine', 4: 'type' };
  const predefined = Object.fromEntries(lines.slice(0, end).map((line) => identifier.exec(line))
    .filter(Boolean).map((m) => [m[1], kinds[m[2]] || 'routine']));
  const keywords = lines.slice(end + 1).filter((line) => /^[A-Z]+$/.test(line));
  return { keywords, predefined };
}

const examples = {};
const includes = {};
for (const name of readdirSync(join(root, 'examples')).sort()) {
  const text = readFileSync(join(root, 'examples', name), 'latin1');
  if (name.endsWith('.adb')) examples[name] = text;
  else includes[name] = text;
}
const data = { ...dictionaryWords(readFileSync(join(root, 'INTERP.DIC'), 'latin1')), examples, includes };
writeFileSync(out, `export default ${JSON.stringify(data, null, 1)};\n`);
