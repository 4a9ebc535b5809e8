// The page gives the native commands' answers byte for byte: the console,
// the object file it downloads, the listing, the run's output with a
// run-time error's report, and the trace's first lines, for the examples,
// generated programs and programs with errors.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync, readdirSync } from 'node:fs';
import { join } from 'node:path';
import {
  TRACE_LIMIT, compile, download, fixture, generatedProgram, loadProgram, nativeAnswers, openBrowser, readExample, root, run, writeNote,
} from './support.mjs';

const examples = readdirSync(join(root, 'examples')).filter((n) => n.endsWith('.adb')).sort();

const errorCases = [
  // An expected token: a report, then a prompt that the end of input ends.
  { name: 'prompt.adb', source: fixture('prompt.adb') },
  // A missing semicolon is reported and the compile goes on.
  { name: 'semicolon.adb', source: fixture('semicolon.adb') },
  // An undeclared name stops the compile.
  { name: 'undeclared.adb', source: fixture('undeclared.adb') },
  // A run-time error two calls deep, with its traceback.
  { name: 'divide.adb', source: fixture('divide.adb') },
  // Recursion without end: the stack overflows, and the traceback leaves out the calls between.
  { name: 'deep.adb', source: fixture('deep.adb') },
  // GETINT reads the Input box, to its end.
  { name: 'sum.adb', input: '3 4\n5 0\n', source: fixture('sum.adb') },
];

// END_OF_FILE looks ahead across the input's end, with and without a last line end.
const inputCases = ['ab\ncd', 'ab\ncd\n', ''].map((input, i) => ({
  name: `chars${i}.adb`,
  input,
  source: readFileSync(join(root, 'tests/data/input/chars.adb'), 'latin1'),
}));

const cases = [
  ...examples.map((name) => ({ name, source: readExample(name), example: true })),
  ...[[1, 60], [2, 150], [3, 300]].map(([seed, lines]) => ({ name: `gen${seed}.adb`, source: generatedProgram(seed, lines) })),
  ...errorCases,
  ...inputCases,
];

let session;
let page;
before(async () => {
  session = await openBrowser();
  page = await session.newPage();
});
after(() => session.close());

for (const c of cases) {
  test(`${c.name}: the page answers as the native commands do`, async (t) => {
    const expected = nativeAnswers(c.name, c.source, { input: c.input });
    if (c.example) {
      await page.selectOption('#examples', c.name);
      assert.equal(await page.inputValue('#file-name'), c.name);
    } else {
      await loadProgram(page, c.name, c.source);
    }
    const compiled = await compile(page);
    assert.equal(compiled.console, expected.console, 'console');
    if (expected.compileStatus !== 0) {
      assert.ok(await page.isDisabled('#run'), 'no run without an object file');
      return;
    }
    const object = await download(page);
    assert.equal(object.name, c.name.replace(/\.adb$/, '.obj'));
    assert.deepEqual(object.bytes, expected.object, 'object file');
    assert.equal(await page.textContent('#listing'), expected.listing, 'listing');
    const ran = await run(page, c.input ?? '');
    assert.equal(ran.output, expected.output, 'output');
    assert.ok(expected.traceHead.startsWith(ran.trace), 'the trace is the native trace from its start');
    const traced = ran.trace.split('\n').length - 1;
    if (traced < TRACE_LIMIT) assert.equal(expected.traceHead.slice(ran.trace.length), expected.errors, 'the whole trace');
    else assert.equal(traced, TRACE_LIMIT);
    // Reported, not checked: how long the page took.
    const note = `${c.name}: Compile to the console's last line ${compiled.ms} ms; Run to the output ${ran.firstMs} ms, to its end ${ran.ms} ms`;
    t.diagnostic(note);
    writeNote(`${note}\n`);
  });
}

test('no script error on the page', () => assert.deepEqual(session.errors(), []));
