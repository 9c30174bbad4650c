// The playground page: an editor for the program, the input, Run and Stop, the output as text
// and as hex, the run's errors located in the editor, the examples, and shared links.
// Program, input and output only ever reach the page as text (textContent, the editor's
// document), never as markup.
import { EditorState, StateEffect, StateField } from '@codemirror/state';
import {
  EditorView, Decoration, keymap, lineNumbers, highlightActiveLine, highlightActiveLineGutter, drawSelection,
} from '@codemirror/view';
import { defaultKeymap, history, historyKeymap } from '@codemirror/commands';
import examples from 'zuv:examples';
import { zuv } from './language.js';
import { encodeShare, decodeShare } from './share.js';

const $ = (id) => document.getElementById(id);

// ---- The editor and the error marks in it ----

const setMarks = StateEffect.define();
const marks = StateField.define({
  create: () => Decoration.none,
  update(value, tr) {
    if (tr.docChanged) value = Decoration.none; // a mark stands for the text that was run
    for (const e of tr.effects) if (e.is(setMarks)) value = e.value;
    return value;
  },
  provide: (f) => EditorView.decorations.from(f),
});

// The editor lives in a shadow root, where CodeMirror's styles go into a constructed style
// sheet: the page's Content-Security-Policy refuses inline style elements.
const shadow = $('program').attachShadow({ mode: 'open' });
const sheet = document.createElement('link');
sheet.rel = 'stylesheet';
sheet.href = 'editor.css';
const host = document.createElement('div');
host.className = 'editor';
shadow.append(sheet, host);

const editor = new EditorView({
  root: shadow,
  parent: host,
  state: EditorState.create({
    doc: '',
    extensions: [
      lineNumbers(), highlightActiveLineGutter(), highlightActiveLine(), drawSelection(), history(),
      keymap.of([...defaultKeymap, ...historyKeymap]), zuv(), marks, EditorView.lineWrapping,
      EditorView.contentAttributes.of({ 'aria-label': 'Program' }),
    ],
  }),
});

function setProgram(text) {
  editor.dispatch({ changes: { from: 0, to: editor.state.doc.length, insert: String(text) } });
}
// For scripts and tests: the program is then no longer the example the menu names.
window.zuvSetProgram = (text) => {
  setProgram(text);
  $('examples').value = '';
};

// Marks a failure: the editor line of a run-time failure's zuv line, or the line and the
// character where a parse failed (offset: the bytes of the program up to just past it).
function markFailure(failure, programBytes) {
  const doc = editor.state.doc;
  if (!failure || failure.line < 1 || failure.line > doc.lines) return;
  const line = doc.line(failure.line);
  const ranges = [Decoration.line({ class: 'cm-zuv-error-line' }).range(line.from)];
  let at = line.from;
  if (failure.kind === 'parse') {
    const end = new TextDecoder().decode(programBytes.subarray(0, failure.offset)).length;
    const from = Math.max(line.from, Math.min(end, doc.length) - 1);
    const to = Math.min(Math.max(from + 1, end), doc.length);
    if (to > from && doc.sliceString(from, to) !== '\n') {
      ranges.push(Decoration.mark({ class: 'cm-zuv-error-char' }).range(from, to));
    }
    at = from;
  }
  editor.dispatch({ effects: [setMarks.of(Decoration.set(ranges, true)), EditorView.scrollIntoView(at, { y: 'center' })] });
}

function clearMarks() {
  editor.dispatch({ effects: setMarks.of(Decoration.none) });
}

// ---- Input ----

// The input's bytes, or throws with a message when hex input is not hex.
function inputBytes() {
  const text = $('input').value;
  if ($('input-format').value === 'text') return new TextEncoder().encode(text);
  const digits = text.replace(/\s+/g, '');
  if (!/^([0-9a-fA-F]{2})*$/.test(digits)) throw new Error('input: hex input needs pairs of hex digits');
  const bytes = new Uint8Array(digits.length / 2);
  for (let i = 0; i < bytes.length; ++i) bytes[i] = parseInt(digits.substr(i * 2, 2), 16);
  return bytes;
}

const hex = (bytes) => Array.from(bytes, (b) => b.toString(16).padStart(2, '0')).join(' ');

// Switching the format rewrites the input in the other form, when it can be read.
let inputFormat = 'text';
$('input-format').addEventListener('change', () => {
  const to = $('input-format').value;
  $('input-format').value = inputFormat;
  try {
    const bytes = inputBytes();
    $('input').value = to === 'hex' ? hex(bytes) : new TextDecoder().decode(bytes);
  } catch {
    // left as it is: not hex
  }
  $('input-format').value = inputFormat = to;
});

// ---- Output ----

const shownLimit = 1 << 16; // bytes shown; a program may print forever
let output = { bytes: 0, decoder: null, hexLine: 0 };

function resetOutput() {
  $('output').textContent = '';
  $('output-hex').textContent = '';
  $('output-bits').textContent = '';
  output = { bytes: 0, decoder: new TextDecoder(), hexLine: 0 };
}

function addOutput(bytes) {
  const room = Math.max(0, shownLimit - output.bytes);
  const shown = bytes.subarray(0, room);
  if (shown.length) {
    $('output').append(output.decoder.decode(shown, { stream: true }));
    let text = '';
    for (const b of shown) {
      text += (output.hexLine === 0 ? '' : ' ') + b.toString(16).padStart(2, '0');
      if (++output.hexLine === 8) {
        text += '\n';
        output.hexLine = 0;
      }
    }
    $('output-hex').append(text);
  }
  if (output.bytes < shownLimit && output.bytes + bytes.length >= shownLimit && bytes.length > shown.length) {
    $('output-hex').append(`\n… (only the first ${shownLimit} bytes are shown)`);
  }
  output.bytes += bytes.length;
}

function showPending(pending) {
  let bits = '';
  for (let i = pending.count - 1; i >= 0; --i) bits += (pending.bits >> i) & 1;
  $('output-bits').textContent = bits;
}

// ---- Runs ----

const worker = new Worker('worker.js');
let runId = 0;
let running = null; // { id, programBytes }

const count = (n) => Math.round(n).toLocaleString('en-US');
const rate = (lines, seconds) => (seconds > 0 ? `${count(lines / seconds)} lines/s` : '');

function setStatus(text) {
  $('status').textContent = text;
}

function setRunning(on) {
  $('run').disabled = on;
  $('stop').disabled = !on;
}

function run() {
  if (running) return;
  clearMarks();
  resetOutput();
  $('error').textContent = '';
  let input;
  try {
    input = inputBytes();
  } catch (err) {
    $('error').textContent = err.message;
    setStatus('error: the input is not valid');
    return;
  }
  const programBytes = new TextEncoder().encode(editor.state.doc.toString());
  running = { id: ++runId, programBytes };
  setRunning(true);
  setStatus('running');
  worker.postMessage({ type: 'run', id: running.id, program: programBytes, input });
}

function stop() {
  if (running) worker.postMessage({ type: 'stop', id: running.id });
}

worker.onmessage = (e) => {
  const m = e.data;
  if (!running || m.id !== running.id) return;
  addOutput(m.output);
  if (m.type === 'progress') {
    showPending(m.pending);
    setStatus(`running: ${count(m.lines)} lines, ${rate(m.lines, m.seconds)}`);
    return;
  }
  const { programBytes } = running;
  running = null;
  setRunning(false);
  $('output').append(output.decoder.decode());
  $('output-bits').textContent = '';
  const summary = `${count(m.lines)} lines in ${m.seconds.toFixed(2)} s, ${rate(m.lines, m.seconds)}`;
  if (m.status === 'error') {
    $('error').textContent = m.failure.message;
    markFailure(m.failure, programBytes);
    setStatus(m.failure.kind === 'parse' ? 'error: the program does not parse' : `error after ${summary}`);
  } else {
    setStatus(`${m.status}: ${summary}`);
  }
};

worker.onerror = (e) => {
  running = null;
  setRunning(false);
  $('error').textContent = `the runner failed: ${e.message || 'it could not be loaded'}`;
  setStatus('error: the runner failed');
};

$('run').addEventListener('click', run);
$('stop').addEventListener('click', stop);
editor.contentDOM.addEventListener('keydown', (e) => {
  if (e.key === 'Enter' && (e.ctrlKey || e.metaKey)) {
    e.preventDefault();
    run();
  }
});

// ---- Examples ----

for (const { name } of examples) {
  const option = document.createElement('option');
  option.value = option.textContent = name;
  $('examples').append(option);
}
$('examples').addEventListener('change', () => {
  const example = examples.find((x) => x.name === $('examples').value);
  if (example) setProgram(example.text);
});

// ---- Shared links ----

$('share').addEventListener('click', async () => {
  const hash = await encodeShare({
    program: editor.state.doc.toString(),
    input: $('input').value,
    format: $('input-format').value,
  });
  window.history.replaceState(null, '', hash);
  $('share-link').value = location.href;
  $('share-link').select();
  navigator.clipboard?.writeText(location.href).catch(() => {});
});

async function openShared() {
  const shared = await decodeShare(location.hash);
  if (!shared) return false;
  setProgram(shared.program);
  $('examples').value = '';
  $('input').value = shared.input;
  $('input-format').value = inputFormat = shared.format;
  return true;
}
window.addEventListener('hashchange', openShared);

openShared().then((opened) => {
  if (!opened && examples.length) {
    setProgram(examples[0].text);
    $('examples').value = examples[0].name;
  }
  document.body.dataset.ready = 'true';
});
