// The page: an editor, the compiler's console, the listing, a run in a
// worker with its output and trace, the examples and a shareable link. All
// the work is done by the WebAssembly build of the three commands.
import data from 'vantri-page-data';
import { createEditor } from './editor.js';
import { instantiate, bytesToText } from './module.js';
import { decodeShare, encodeShare } from './share.js';
import { parseListing } from './listing.js';

// The trace shows a run's first instructions only: a long run's full trace
// would be millions of lines.
const TRACE_LIMIT = 10000;
// The Output pane keeps at most this much of a program's output; a program
// that writes more is stopped, so that a loop that prints cannot fill the
// browser's memory.
const OUTPUT_LIMIT = 1000000;

const $ = (id) => document.getElementById(id);
const wasmModule = fetch('vantri.wasm')
  .then((response) => response.arrayBuffer())
  .then((bytes) => WebAssembly.compile(bytes));

const state = {
  compiled: null, // { name, objectName, object, map } after "Compiled OK"
  listing: null, // the listing's lines and which source line each belongs to
  listingMarks: [], // the listing lines marked now
  cancelReply: null, // while the compiler asks: gives the prompt up
  restart: false, // Compile was pressed at the prompt
  worker: null, // the run going on
  stop: null, // ends it
};

const editor = createEditor($('editor'), {
  keywords: data.keywords,
  predefined: data.predefined,
  onCompile: () => compile(),
  onLineHover: (line) => markSourceLine(line, false),
  onLineClick: (line) => markSourceLine(line, true),
});

function setStatus(text) {
  $('status').textContent = text;
}

function showPane(name) {
  for (const button of document.querySelectorAll('#tabs button')) {
    button.classList.toggle('active', button.dataset.pane === name);
  }
  for (const pane of document.querySelectorAll('.pane')) pane.classList.toggle('active', pane.id === `${name}-pane`);
}

function objectNameOf(name) {
  return `${name.replace(/\.adb$/i, '')}.obj`;
}

// ---- Compile -------------------------------------------------------------

// One compile from the start with the replies typed so far. A compile that
// stops at "Reenter+ " cannot be suspended halfway in WebAssembly without
// rebuilding the module for it (asyncify), but it takes milliseconds and
// does the same for the same source and replies; so the page runs it again
// from the start with one reply more each time, which gives the same
// console as a terminal whose user typed the replies at the prompts.
async function compileOnce(name, source, replies) {
  let result = null;
  const vantri = await instantiate(await wasmModule, {
    console: (bytes, asked) => (result = { text: bytesToText(bytes), asked: Array.from(asked) }),
    listing: (bytes, faults) => (result.listing = { text: bytesToText(bytes), faults: bytesToText(faults) }),
  });
  for (const [include, text] of Object.entries(data.includes)) vantri.FS.writeFile(include, text);
  vantri.FS.writeFile(name, source);
  const objectName = objectNameOf(name);
  const typed = replies.map((reply) => `${reply}\n`).join('');
  const status = vantri.ccall('VantriCompile', 'number', ['string', 'string', 'string'], [name, objectName, typed]);
  result.status = status;
  if (status === 0) {
    vantri.ccall('VantriList', 'number', ['string'], [objectName]);
    result.compiled = {
      name,
      objectName,
      object: vantri.FS.readFile(objectName),
      map: vantri.FS.analyzePath(`${objectName}.map`).exists ? vantri.FS.readFile(`${objectName}.map`) : null,
    };
  }
  return result;
}

// A report's copy of the source line ends with the end-of-line marker,
// character 3, which a terminal does not draw but a font draws as a box. The
// marker stays in the text, so the pane holds the compiler's bytes, and is
// only kept from being drawn.
function appendConsoleText(pre, text) {
  text.split('\x03').forEach((part, i) => {
    if (i > 0) {
      const marker = document.createElement('span');
      marker.className = 'end-of-line';
      marker.textContent = '\x03';
      pre.append(marker);
    }
    pre.append(part);
  });
}

// The console as the terminal shows it: the compiler's text with each typed
// reply after its prompt, up to `end`.
function renderConsole(text, asked, replies, end) {
  const pre = $('console');
  pre.replaceChildren();
  let from = 0;
  replies.forEach((reply, i) => {
    appendConsoleText(pre, text.slice(from, asked[i]));
    const span = document.createElement('span');
    span.className = 'reply';
    span.textContent = `${reply}\n`;
    pre.append(span);
    from = asked[i];
  });
  appendConsoleText(pre, text.slice(from, end));
}

function askReply() {
  return new Promise((resolve) => {
    const prompt = document.createElement('span');
    prompt.className = 'prompt';
    const input = document.createElement('input');
    input.id = 'reply';
    input.spellcheck = false;
    input.setAttribute('aria-label', 'reply to the compiler');
    const cancel = document.createElement('button');
    cancel.id = 'reply-cancel';
    cancel.textContent = 'Cancel';
    cancel.title = 'give up: the compile ends as at the end of input';
    prompt.append(input, ' ', cancel);
    $('console').append(prompt);
    input.addEventListener('keydown', (event) => {
      if (event.key === 'Enter') resolve(input.value);
      else if (event.key === 'Escape') resolve(null);
    });
    cancel.addEventListener('click', () => resolve(null));
    state.cancelReply = () => resolve(null);
    input.focus();
  });
}

let compiling = false;

async function compile() {
  // Compile at the prompt gives up the compile that asks and starts again,
  // with the source as it is now.
  if (compiling) {
    if (state.cancelReply) {
      state.restart = true;
      state.cancelReply();
    }
    return;
  }
  const name = $('file-name').value.trim();
  if (!/^[A-Za-z0-9_][A-Za-z0-9_.-]*$/.test(name)) {
    setStatus('The file name may hold letters, digits, "_", "." and "-" only.');
    return;
  }
  if (name === 'INTERP.DIC') {
    setStatus('INTERP.DIC is the dictionary beside the source; give the source another name.');
    return;
  }
  compiling = true;
  const started = performance.now();
  const source = editor.text();
  const replies = [];
  const consolePre = $('console');
  consolePre.dataset.state = 'compiling';
  state.compiled = null;
  $('download').disabled = true;
  $('run').disabled = true;
  editor.markErrors([]);
  showPane('console');
  setStatus('Compiling…');
  try {
    for (;;) {
      const result = await compileOnce(name, source, replies);
      const wantsReply = result.asked.length > replies.length;
      if (wantsReply) {
        renderConsole(result.text, result.asked, replies, result.asked[replies.length]);
        markCompileErrors(result.text.slice(0, result.asked[replies.length]));
        consolePre.dataset.state = 'asking';
        setStatus('The compiler asks for a correction.');
        const reply = await askReply();
        state.cancelReply = null;
        if (reply !== null) {
          replies.push(reply);
          continue;
        }
      }
      // Given up at a prompt: the compile as it ended at the end of input.
      renderConsole(result.text, result.asked, replies, result.text.length);
      markCompileErrors(result.text);
      finishCompile(result);
      break;
    }
  } finally {
    compiling = false;
    consolePre.dataset.state = 'done';
    consolePre.dataset.compiles = String(Number(consolePre.dataset.compiles || 0) + 1);
    consolePre.dataset.ms = String(Math.round(performance.now() - started));
  }
  if (state.restart) {
    state.restart = false;
    compile();
  }
}

function markCompileErrors(text) {
  const lines = [...text.matchAll(/^\*\*\* Error \d+ in line (\d+)\r?$/gm)].map((m) => Number(m[1]));
  editor.markErrors(lines);
}

function finishCompile(result) {
  state.compiled = result.compiled || null;
  $('download').disabled = !state.compiled;
  $('run').disabled = !state.compiled;
  showListing(result.listing);
  setStatus(state.compiled ? `Compiled ${result.compiled.name}.` : 'The compile stopped.');
}

// ---- Listing -------------------------------------------------------------

function showListing(listing) {
  const pre = $('listing');
  pre.replaceChildren();
  $('listing-faults').textContent = listing ? listing.faults : '';
  state.listing = null;
  if (!listing) return;
  const parsed = parseListing(listing.text, state.compiled.name);
  state.listing = parsed;
  parsed.lines.forEach((text, i) => {
    const span = document.createElement('span');
    span.className = parsed.isSource[i] ? 'line source-line' : 'line';
    span.textContent = `${text}\n`;
    span.dataset.index = String(i);
    pre.append(span);
  });
  // The listing's text ends as vantri-dis's does; a last line without its
  // line feed keeps it so.
  if (!listing.text.endsWith('\n') && pre.lastChild) {
    pre.lastChild.textContent = pre.lastChild.textContent.slice(0, -1);
  }
}

function markListingLines(indices, scroll) {
  for (const i of state.listingMarks) $('listing').children[i]?.classList.remove('marked');
  state.listingMarks = indices;
  for (const i of indices) $('listing').children[i]?.classList.add('marked');
  if (scroll && indices.length) $('listing').children[indices[0]].scrollIntoView({ block: 'center' });
}

// A source line marks its code in the listing; a listing line marks its
// source line in the editor.
function markSourceLine(line, scroll) {
  if (!state.listing) return;
  const code = state.listing.bySource.get(line) || [];
  editor.markLine(code.length ? line : 0, false);
  markListingLines(code, scroll);
}

$('listing').addEventListener('mousemove', (event) => {
  const index = event.target.dataset?.index;
  if (index === undefined || !state.listing) return;
  const line = state.listing.sourceOf[Number(index)];
  editor.markLine(line, false);
  markListingLines(line ? state.listing.bySource.get(line) : [], false);
});
$('listing').addEventListener('mouseleave', () => editor.markLine(0, false));
$('listing').addEventListener('click', (event) => {
  const index = event.target.dataset?.index;
  if (index !== undefined && state.listing) editor.markLine(state.listing.sourceOf[Number(index)], true);
});

// ---- Download ------------------------------------------------------------

$('download').addEventListener('click', () => {
  if (!state.compiled) return;
  const link = document.createElement('a');
  link.href = URL.createObjectURL(new Blob([state.compiled.object], { type: 'application/octet-stream' }));
  link.download = state.compiled.objectName;
  link.click();
  setTimeout(() => URL.revokeObjectURL(link.href), 1000);
});

// ---- Run -----------------------------------------------------------------

async function run() {
  if (!state.compiled || state.worker) return;
  const { name, objectName, object, map } = state.compiled;
  const started = performance.now();
  const output = $('output');
  output.replaceChildren();
  output.dataset.state = 'running';
  $('trace').textContent = '';
  $('trace-note').textContent = `The first ${TRACE_LIMIT.toLocaleString('en')} instructions of the last run, as vantri-run --trace writes them.`;
  editor.markErrors([]);
  showPane('output');
  setStatus('Running…');
  $('run').disabled = true;
  $('stop').disabled = false;
  let written = 0;
  const worker = new Worker('worker.js');
  state.worker = worker;
  state.stop = () => finishRun('Stopped.');
  worker.onmessage = ({ data: message }) => {
    if (message.kind === 'output') {
      let text = bytesToText(message.bytes);
      if (written === 0) output.dataset.firstMs = String(Math.round(performance.now() - started));
      if (written + text.length > OUTPUT_LIMIT) {
        text = text.slice(0, OUTPUT_LIMIT - written);
        output.append(text);
        finishRun(`The program wrote more than ${OUTPUT_LIMIT.toLocaleString('en')} characters; the page stopped it.`);
        return;
      }
      written += text.length;
      output.append(text);
    } else if (message.kind === 'trace') {
      $('trace').textContent = bytesToText(message.bytes);
    } else if (message.kind === 'error') {
      const span = document.createElement('span');
      span.className = 'run-error';
      span.textContent = bytesToText(message.bytes);
      output.append(span);
      const place = /:(\d+)$/.exec(message.place);
      if (place && message.place.slice(0, -place[0].length) === name) editor.markErrors([Number(place[1])]);
    } else if (message.kind === 'done') {
      output.dataset.exit = String(message.status);
      finishRun(message.status === 0 ? 'The program ended.' : 'The program stopped with a run-time error.');
    }
  };
  worker.onerror = (event) => finishRun(`The run failed: ${event.message}`);
  worker.postMessage({ wasmModule: await wasmModule, objectName, object, map, input: $('input').value, traceLimit: TRACE_LIMIT });

  function finishRun(note) {
    if (state.worker !== worker) return;
    worker.terminate();
    state.worker = null;
    $('stop').disabled = true;
    $('run').disabled = !state.compiled;
    output.dataset.state = 'done';
    output.dataset.runs = String(Number(output.dataset.runs || 0) + 1);
    output.dataset.ms = String(Math.round(performance.now() - started));
    setStatus(note);
  }
}

$('compile').addEventListener('click', () => compile());
$('run').addEventListener('click', () => run());
$('stop').addEventListener('click', () => state.stop?.());
for (const button of document.querySelectorAll('#tabs button')) {
  button.addEventListener('click', () => showPane(button.dataset.pane));
}

// ---- Examples, sharing, version -------------------------------------------

function load(name, text) {
  $('file-name').value = name;
  editor.setText(text);
  state.compiled = null;
  $('download').disabled = true;
  $('run').disabled = true;
}

for (const name of Object.keys(data.examples)) {
  const option = document.createElement('option');
  option.value = name;
  option.textContent = name;
  $('examples').append(option);
}
$('examples').addEventListener('change', () => {
  const name = $('examples').value;
  if (name) load(name, data.examples[name]);
});

$('share').addEventListener('click', async () => {
  history.replaceState(null, '', `#${encodeShare($('file-name').value.trim(), editor.text())}`);
  const link = $('share-link');
  link.value = location.href;
  link.hidden = false;
  link.select();
  try {
    await navigator.clipboard.writeText(location.href);
    setStatus('The link to this program is copied.');
  } catch {
    setStatus('The link to this program is beside the Share button.');
  }
});

function loadFromLocation() {
  const shared = decodeShare(location.hash.slice(1));
  if (shared) load(shared.name, shared.source);
  else load('hello.adb', data.examples['hello.adb'] ?? '');
}
window.addEventListener('hashchange', loadFromLocation);
loadFromLocation();

(async () => {
  const vantri = await instantiate(await wasmModule, {
    console: (bytes) => ($('version').textContent = bytesToText(bytes).trim()),
  });
  vantri.ccall('VantriVersion', 'number', [], []);
  document.body.dataset.ready = 'true';
})();

// The page and its files are kept by a service worker, so that a page once
// loaded opens again without the network.
if ('serviceWorker' in navigator) navigator.serviceWorker.register('sw.js').catch(() => {});
