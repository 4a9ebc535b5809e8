// What the browser tests share: the page served from the build folder, a
// headless Chromium driven by playwright-core, the native commands run on
// the same input for the answers the page must give, and the page's own
// controls worked as a person would.
import { spawnSync } from 'node:child_process';
import { accessSync, constants, mkdtempSync, mkdirSync, readFileSync, readdirSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { delimiter, dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { chromium } from 'playwright-core';
import { serve } from '../tools/serve.mjs';
import { encodeShare } from '../src/share.js';

export const root = resolve(dirname(fileURLToPath(import.meta.url)), '../..');
export const site = resolve(process.env.VANTRI_SITE || join(root, 'build-web/site'));
export const TRACE_LIMIT = 10000;  // the bound the page states for its trace
export const shots = resolve(site, '../screenshots');
// The native commands, from the test build unless VANTRI_NATIVE names another folder.
const native = resolve(process.env.VANTRI_NATIVE || join(root, 'build-test/src'));
const commands = {
  vantri: join(native, 'vantri'),
  run: join(native, 'interp/vantri-run'),
  dis: join(native, 'disasm/vantri-dis'),
};

// The browser is the chromium on PATH (or CHROMIUM): no browser of the
// test tool's own is downloaded.
function findChromium() {
  if (process.env.CHROMIUM) return process.env.CHROMIUM;
  for (const folder of (process.env.PATH || '').split(delimiter)) {
    for (const name of ['chromium', 'chromium-browser']) {
      try {
        accessSync(join(folder, name), constants.X_OK);
        return join(folder, name);
      } catch {}
    }
  }
  throw new Error('no chromium on PATH; install it (Debian: apt-get install chromium) or set CHROMIUM');
}

// The page on a local server in a fresh browser; `close` ends both.
export async function openBrowser() {
  const server = await serve(site, 0);
  const browser = await chromium.launch({
    executablePath: findChromium(),
    // A fresh profile each time; the flags keep Chromium off the network it has no use for.
    args: ['--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
      '--disable-component-update', '--disable-sync'],
  });
  const url = `http://localhost:${server.address().port}/`;
  const pages = [];
  return {
    url,
    browser,
    // The script errors of every page opened, for the tests to check at the end.
    errors: () => pages.flatMap((page) => page.errors),
    async newPage(options = {}) {
      const context = await browser.newContext({ acceptDownloads: true, viewport: { width: 1280, height: 800 }, ...options });
      const page = await context.newPage();
      page.errors = [];
      page.on('pageerror', (error) => page.errors.push(error.message));
      pages.push(page);
      await page.goto(url);
      await page.waitForSelector('body[data-ready=true]');
      return page;
    },
    async close() {
      await browser.close();
      await new Promise((done) => server.close(done));
    },
  };
}

// ---- The native commands ---------------------------------------------------

const includes = Object.fromEntries(
  readdirSync(join(root, 'examples')).filter((n) => !n.endsWith('.adb')).map((n) => [n, readFileSync(join(root, 'examples', n))]),
);

// The compiler, vantri-dis and vantri-run on `source` in a folder of their
// own, as a person at the command line would run them; the texts as bytes
// read as Latin-1, one character a byte.
export function nativeAnswers(name, source, { input = '', replies = '' } = {}) {
  const folder = mkdtempSync(join(tmpdir(), 'vantri-web-'));
  try {
    writeFileSync(join(folder, 'INTERP.DIC'), readFileSync(join(root, 'INTERP.DIC')));
    for (const [include, bytes] of Object.entries(includes)) writeFileSync(join(folder, include), bytes);
    writeFileSync(join(folder, name), source);
    const objectName = name.replace(/\.adb$/i, '') + '.obj';
    const run = (command, args, stdin) => {
      const r = spawnSync(command, args, { cwd: folder, input: stdin, maxBuffer: 1 << 30 });
      if (r.error) throw r.error;
      return { status: r.status, stdout: r.stdout.toString('latin1'), stderr: r.stderr.toString('latin1') };
    };
    const compiled = run(commands.vantri, [name, objectName], replies);
    const answers = { console: compiled.stdout, compileStatus: compiled.status };
    if (compiled.status !== 0) return answers;
    answers.object = readFileSync(join(folder, objectName));
    answers.listing = run(commands.dis, [objectName]).stdout;
    const ran = run(commands.run, [objectName], input);
    answers.output = ran.stdout + ran.stderr;
    answers.errors = ran.stderr;
    // The trace's first lines only: a long run's whole trace is millions of lines.
    writeFileSync(join(folder, 'input.txt'), input);
    answers.traceHead = run('sh', ['-c', `"$0" --trace "$1" <input.txt 2>&1 >/dev/null | head -n ${TRACE_LIMIT + 1}`,
      commands.run, objectName]).stdout;
    return answers;
  } finally {
    rmSync(folder, { recursive: true, force: true });
  }
}

export function nativeVersion() {
  return spawnSync(commands.vantri, ['--version']).stdout.toString('latin1').trim();
}

// ---- The page ---------------------------------------------------------------

// Text from the page as bytes read as Latin-1, as the native texts are;
// the programs here are ASCII, so this is the text itself.
const latin1 = (text) => Buffer.from(text, 'utf8').toString('latin1');

// A program opened as a shared link opens it: the source in the fragment.
export async function loadProgram(page, name, source) {
  await page.evaluate((fragment) => (location.hash = fragment), encodeShare(name, source));
  await page.waitForFunction((n) => document.getElementById('file-name').value === n, name);
}

// Compile, and answer each "Reenter+ " with the next of `replies`; with
// none left, Cancel, which ends the compile as the end of input does.
export async function compile(page, { replies = [], viaKeys = false } = {}) {
  const count = Number((await page.getAttribute('#console', 'data-compiles')) || 0);
  if (viaKeys) {
    await page.click('.cm-content');
    await page.keyboard.press('Control+Enter');
  } else {
    await page.click('#compile');
  }
  const left = [...replies];
  for (;;) {
    await page.waitForSelector(`#console[data-compiles="${count + 1}"], #console[data-state=asking]`, { state: 'attached' });
    if ((await page.getAttribute('#console', 'data-state')) !== 'asking') break;
    if (left.length) {
      await page.fill('#reply', left.shift());
      await page.press('#reply', 'Enter');
    } else {
      await page.click('#reply-cancel');
    }
    await page.waitForFunction(() => document.getElementById('console').dataset.state !== 'asking');
  }
  return {
    console: latin1(await page.textContent('#console')),
    // What the compiler wrote, without the replies the page shows after the prompts.
    written: latin1(await page.evaluate(() => [...document.getElementById('console').childNodes]
      .filter((n) => !(n.classList && n.classList.contains('reply'))).map((n) => n.textContent).join(''))),
    ms: Number(await page.getAttribute('#console', 'data-ms')),
  };
}

export async function download(page) {
  const [file] = await Promise.all([page.waitForEvent('download'), page.click('#download')]);
  return { name: file.suggestedFilename(), bytes: readFileSync(await file.path()) };
}

export async function run(page, input = '') {
  await page.fill('#input', input);
  const count = Number((await page.getAttribute('#output', 'data-runs')) || 0);
  await page.click('#run');
  await page.waitForSelector(`#output[data-runs="${count + 1}"]`, { state: 'attached' });
  return {
    output: latin1(await page.textContent('#output')),
    trace: latin1(await page.textContent('#trace')),
    firstMs: Number(await page.getAttribute('#output', 'data-first-ms')),
    ms: Number(await page.getAttribute('#output', 'data-ms')),
  };
}

export async function screenshot(page, name) {
  mkdirSync(shots, { recursive: true });
  await page.screenshot({ path: join(shots, `${name}.png`) });
}

// The numbers of the editor's lines (of those on screen) that are marked as errors.
export async function errorLines(page) {
  return page.$$eval('.cm-content .cm-line', (lines) =>
    lines.map((l, i) => (l.classList.contains('cm-error-line') ? i + 1 : 0)).filter(Boolean));
}

export function readExample(name) {
  return readFileSync(join(root, 'examples', name), 'latin1');
}

// A small program of the tests' own, in web/test/data.
export function fixture(name) {
  return readFileSync(join(root, 'web/test/data', name), 'latin1');
}

export function generatedProgram(seed, lines) {
  const r = spawnSync('python3', [join(root, 'bench/gen.py'), '--seed', String(seed), '--lines', String(lines)]);
  if (r.status !== 0) throw new Error(`gen.py failed: ${r.stderr}`);
  return r.stdout.toString('latin1');
}

export function writeNote(text) {
  mkdirSync(shots, { recursive: true });
  writeFileSync(join(shots, 'figures.txt'), text, { flag: 'a' });
}
