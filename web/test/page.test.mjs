// The page as a person uses it: marks, the correction prompt, Stop, the
// Input box, shared links, the page without the network, the listing's
// cross-marking and the layout; screenshots go beside the built page.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import {
  compile, errorLines, fixture, loadProgram, nativeAnswers, nativeVersion, openBrowser, readExample, run, screenshot, writeNote,
} from './support.mjs';

const hello = fixture('hello.adb');
const misspelt = fixture('prompt.adb');

let session;
before(async () => (session = await openBrowser()));
after(() => session.close());

test('a compile error marks its line; Ctrl-Enter compiles', async () => {
  const page = await session.newPage();
  await loadProgram(page, 'undeclared.adb', fixture('undeclared.adb'));
  const compiled = await compile(page, { viaKeys: true });
  assert.match(compiled.console, /\*\*\* Error 2 in line 3/);
  assert.deepEqual(await errorLines(page), [3]);
  assert.ok(await page.isDisabled('#run'));
});

test('a file name that is no plain name in the folder is refused before the compile', async () => {
  const page = await session.newPage();
  for (const [name, message] of [['dir/x.adb', /letters, digits/], ['', /letters, digits/], ['INTERP.DIC', /dictionary/]]) {
    await page.fill('#file-name', name);
    await page.click('#compile');
    assert.match(await page.textContent('#status'), message, name);
  }
  assert.equal(await page.getAttribute('#console', 'data-compiles'), null, 'nothing compiled');
  assert.deepEqual(page.errors, []);
});

test('replies at "Reenter+ " go on with the compile as a terminal does', async (t) => {
  const page = await session.newPage();
  const cases = [
    { what: 'a correction', name: 'prompt.adb', source: misspelt, replies: ['procedure Hello is'] },
    { what: 'an empty reply', name: 'with.adb', source: `with Ada.Text_IO;\n${hello}`, replies: [''] },
  ];
  for (const c of cases) {
    await t.test(c.what, async () => {
      await loadProgram(page, c.name, c.source);
      const expected = nativeAnswers(c.name, c.source, { replies: c.replies.map((r) => `${r}\n`).join('') });
      const compiled = await compile(page, { replies: c.replies });
      assert.equal(compiled.written, expected.console);
      assert.match(compiled.console, new RegExp(`Reenter\\+ ${c.replies[0]}\\n`));
      assert.match(compiled.console, /Compiled OK\r\n/);
      assert.ok(await page.isEnabled('#run'));
    });
  }
  // The prompt as it waits, for the screenshot; Cancel then ends it as the end of input does.
  await loadProgram(page, 'prompt.adb', misspelt);
  await page.click('#compile');
  await page.waitForSelector('#console[data-state=asking] #reply');
  assert.deepEqual(await errorLines(page), [1]);
  // The report's end-of-line marker stays in the text but is not drawn as a box.
  assert.equal((await page.locator('#console .end-of-line').first().boundingBox()).width, 0);
  await screenshot(page, 'prompt');
  // Compile at the prompt gives that compile up and starts again.
  const compiles = Number((await page.getAttribute('#console', 'data-compiles')) || 0);
  await page.click('#compile');
  await page.waitForSelector(`#console[data-compiles="${compiles + 1}"][data-state=asking] #reply`);
  await page.click('#reply-cancel');
  await page.waitForSelector('#console[data-state=done]');
  assert.equal(await page.textContent('#console'), nativeAnswers('prompt.adb', misspelt).console);
  assert.ok(await page.isDisabled('#run'));
});

test('a run-time error shows the native report and marks its line', async () => {
  const page = await session.newPage();
  const source = fixture('divide.adb');
  await loadProgram(page, 'divide.adb', source);
  await compile(page);
  const ran = await run(page);
  assert.equal(await page.textContent('#output .run-error'), nativeAnswers('divide.adb', source).errors);
  assert.match(ran.output, /^50\n/);
  assert.deepEqual(await errorLines(page), [4]);
});

test('Stop ends a program that never ends; output shows while it runs; the page compiles and runs again', async () => {
  const page = await session.newPage();
  const forever = fixture('forever.adb');
  await loadProgram(page, 'forever.adb', forever);
  await compile(page);
  await page.click('#run');
  await page.waitForFunction(() => document.getElementById('output').textContent === 'started\n');
  assert.equal(await page.getAttribute('#output', 'data-state'), 'running');
  // The page answers while the program runs.
  await page.click('[data-pane=console]');
  assert.ok(await page.isVisible('#console'));
  await page.click('#stop');
  await page.waitForSelector('#output[data-state=done]', { state: 'attached' });
  assert.ok(await page.isDisabled('#stop'));
  assert.match(await page.textContent('#status'), /Stopped/);
  // The trace of a run that never ends, up to its bound.
  assert.equal((await page.textContent('#trace')).split('\n').length - 1, 10000);
  await loadProgram(page, 'hello.adb', hello);
  await compile(page);
  assert.equal((await run(page)).output, 'Hello, world!\n');
});

test('a program that writes without end is stopped at the bound the page states', async () => {
  const page = await session.newPage();
  await loadProgram(page, 'spam.adb', fixture('spam.adb'));
  await compile(page);
  const ran = await run(page);
  assert.equal(ran.output.length, 1000000);
  assert.ok(ran.output.startsWith('spam\nspam\n'));
  assert.match(await page.textContent('#status'), /more than 1,000,000 characters; the page stopped it/);
});

test('GETINT reads the Input box', async () => {
  const page = await session.newPage();
  await loadProgram(page, 'double.adb', fixture('double.adb'));
  await compile(page);
  assert.equal((await run(page, '21\n')).output, '42\n');
  assert.equal((await run(page, '-7')).output, '-14\n');
});

test('a Share link opened in a new page holds the same program', async () => {
  const page = await session.newPage();
  await page.selectOption('#examples', 'nested.adb');
  await page.click('#share');
  const link = await page.inputValue('#share-link');
  assert.match(link, /#name=nested\.adb&source=/);
  const other = await (await session.browser.newContext()).newPage();
  await other.goto(link);
  await other.waitForSelector('body[data-ready=true]');
  assert.equal(await other.inputValue('#file-name'), 'nested.adb');
  // The console echoes the source as it was compiled.
  const expected = nativeAnswers('nested.adb', readExample('nested.adb'));
  assert.equal((await compile(other)).console, expected.console);
});

test('once loaded, the page opens, compiles and runs without the network', async () => {
  const page = await session.newPage();
  await page.evaluate(() => navigator.serviceWorker.ready);
  // The first load was not yet under the service worker; one more fills its store.
  await page.reload();
  await page.waitForSelector('body[data-ready=true]');
  await page.context().setOffline(true);
  await page.reload();
  await page.waitForSelector('body[data-ready=true]');
  await loadProgram(page, 'hello.adb', hello);
  await compile(page);
  assert.equal((await run(page)).output, 'Hello, world!\n');
});

test('a source line marks its code in the listing, and a listing line its source line', async () => {
  const page = await session.newPage();
  await page.selectOption('#examples', 'nested.adb');
  await compile(page);
  await page.click('[data-pane=listing]');
  const line = 14; // "      Sum := Sum + X;"
  await page.hover(`.cm-content .cm-line:nth-child(${line})`);
  const markedLines = () => page.$$eval('.cm-content .cm-line', (lines) =>
    lines.map((l, i) => (l.classList.contains('cm-marked-line') ? i + 1 : 0)).filter(Boolean));
  assert.deepEqual(await markedLines(), [line]);
  const marked = await page.$$eval('#listing .marked', (lines) => lines.map((l) => l.textContent));
  assert.equal(marked[0], 'nested.adb:14:       Sum := Sum + X;\n');
  assert.deepEqual(marked.slice(1).map((l) => l.trim().split(/\s+/)[0]), ['0', '3', '6', '7', '10', '11']);
  // A line of Square's code marks Square's return.
  const mul = await page.$('#listing .line:text-matches("^\\\\s+6\\\\s+16\\\\s+MUL")');
  await mul.hover();
  assert.deepEqual(await markedLines(), [19]);
});

test("the editor highlights the dictionary's keywords, its predefined names, comments, strings and numbers", async () => {
  const page = await session.newPage();
  await loadProgram(page, 'words.adb', fixture('words.adb'));
  const style = (text) => page.$$eval('.cm-line span', (spans, t) => spans.filter((s) => s.textContent === t).map((s) => s.className), text);
  const [keyword] = await style('procedure');
  assert.ok(keyword);
  assert.deepEqual(await style('begin'), [keyword]);
  assert.deepEqual(await style('END'), [keyword], 'keywords in any case');
  const [routine] = await style('PUTINT');
  assert.deepEqual(await style('NEWLINE'), [routine]);
  const others = [await style('-- note'), await style('"s"'), await style('12')].map(([c]) => c);
  assert.equal(new Set([keyword, routine, ...others]).size, 5, 'each kind of word in its own style');
  assert.deepEqual(await style('Words'), [], 'a name of the program is plain');
});

test('the layout at 1280x800 and on a narrow screen; the version and the trace\'s bound shown', async () => {
  const wide = await session.newPage();
  await wide.selectOption('#examples', 'recursion.adb');
  await compile(wide);
  await screenshot(wide, 'compile');
  await run(wide);
  await screenshot(wide, 'run');
  assert.match(await wide.textContent('#trace-note'), /first 10,000 instructions/);
  assert.equal(await wide.textContent('#version'), nativeVersion());
  const box = async (page, selector) => page.$eval(selector, (e) => e.getBoundingClientRect().toJSON());
  const [left, right] = [await box(wide, '#left'), await box(wide, '#right')];
  assert.ok(left.right <= right.left + 1 && right.bottom <= 800, 'side by side within the window');
  const narrow = await session.newPage({ viewport: { width: 390, height: 844 } });
  await narrow.selectOption('#examples', 'recursion.adb');
  await compile(narrow);
  await screenshot(narrow, 'narrow');
  const [top, under] = [await box(narrow, '#left'), await box(narrow, '#right')];
  assert.ok(under.top >= top.bottom - 1 && under.width <= 390, 'the panes stacked under the editor');
  const sizes = await wide.evaluate(() => performance.getEntriesByType('resource').map((r) => [r.name, r.encodedBodySize]));
  writeNote(`loaded: ${JSON.stringify(sizes)}\n`);
});

test('no script error on any of the pages', () => assert.deepEqual(session.errors(), []));
