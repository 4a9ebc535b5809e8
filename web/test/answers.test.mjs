// The page gives the native commands' answers byte for byte: the console,
// the object file it downloads, the listing, the run's output with a
// run-time error's report, and the trace's first lines, for the examples,
// generated programs and programs with errors.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { TRACE_LIMIT, compile, download, generatedProgram, loadProgram, nativeAnswers, openBrowser, readExample, run, writeNote } from './support.mjs';
import { readFileSync, readdirSync } from 'node:fs';
import { join } from 'node:path';
import { root } from './support.mjs';

const examples = readdirSync(join(root, 'examples')).filter((n) => n.endsWith('.adb')).sort();

const errorCases = [
  // An expected token: a report, then a prompt that the end of input ends.
  { name: 'prompt.adb', source: 'prucedure Hello is\nbegin\n   PUTLINE("Hi");\nend;\n' },
  // A missing semicolon is reported and the compile goes on.
  { name: 'semicolon.adb', source: 'procedure E1 is\n   X : INTEGER;\nbegin\n   X := 1\n   PUTINT(X);\nend;\n' },
  // An undeclared name stops the compile.
  { name: 'undeclared.adb', source: 'procedure E2 is\nbegin\n   Y := 1;\nend;\n' },
  // A run-time error two calls deep, with its traceback.
  { name: 'divide.adb', source: 'procedure R1 is\n   function Half(N : INTEGER) return INTEGER is\n   begin\n      return 100 / N;\n   end;\nbegin\n   PUTINT(Half(2));\n   NEWLINE;\n   PUTINT(Half(0));\nend;\n' },
  // GETINT reads the Input box, to its end.
  { name: 'sum.adb', input: '3 4\n5 0\n', source: 'procedure Sum is\n   N, Total : INTEGER;\nbegin\n   Total := 0;\n   N := GETINT;\n   while N /= 0 loop\n      Total := Total + N;\n      N := GETINT;\n   end loop;\n   PUTINT(Total);\n   NEWLINE;\nend;\n' },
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

test('no script error on the page', () => assert.deepEqual(page.errors, []));
