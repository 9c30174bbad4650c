// <zuv-playground>: a runnable zuv program for any page, such as a tutorial's.
//   <script type="module" src="node_modules/zuv/zuv-playground.js"></script>
//   <zuv-playground program="LINE NUMBER ZERO CODE PRINT ONE" input="" readonly></zuv-playground>
// The program comes from the `program` attribute, or else from the element's text; `input` is
// the input as text (UTF-8), `input-format="hex"` reads it as hex bytes; `readonly` shows the
// program and the input without letting them be edited. Run and Stop; the output shows as
// text and as hex, a failure as zuv reports it. The run goes in a worker (zuv-worker.js, the
// page's own runner, beside this file), so that the page stays responsive; the element holds
// to a policy of `script-src 'self' 'wasm-unsafe-eval'; worker-src 'self'; style-src 'self'`:
// its styles are constructed style sheets, and it reads nothing as markup. When a run ends it
// sends a `zuv-end` event: { status: 'done' | 'error' | 'stopped', output: Uint8Array, message }.
import { EditorState, Compartment } from '@codemirror/state';
import { EditorView, keymap, drawSelection } from '@codemirror/view';
import { defaultKeymap, history, historyKeymap } from '@codemirror/commands';
import { zuv } from './language.js';
import { OutputView } from './output.js';
import editorCss from '../editor.css';

const css = `${editorCss}
:host { display: block; border: 1px solid #8c8c8c; border-radius: 4px; font: 14px/1.4 system-ui, sans-serif;
  color: #1d1d1f; background: #fff; }
.bar { display: flex; flex-wrap: wrap; gap: 0.5em; align-items: center; padding: 0.4em; border-bottom: 1px solid #8c8c8c; }
.bar .status { font-weight: 600; }
.editor { max-height: 24em; overflow: auto; }
.io { padding: 0.4em; display: grid; gap: 0.3em; }
textarea { width: 100%; box-sizing: border-box; font: 13px ui-monospace, monospace; }
pre { margin: 0; font: 13px ui-monospace, monospace; white-space: pre-wrap; overflow-wrap: anywhere; max-height: 16em;
  overflow: auto; border: 1px solid #8c8c8c; padding: 0.3em; min-height: 2em; }
.error { color: #a00; border: none; min-height: 0; }
.hex { display: none; }
:host([hex]) .hex { display: block; }
.visually-hidden { position: absolute; width: 1px; height: 1px; overflow: hidden; clip-path: inset(50%); white-space: nowrap; }
:focus-visible { outline: 3px solid #0b57d0; outline-offset: 2px; }
@media (prefers-color-scheme: dark) {
  :host { color: #e4e4e0; background: #1e2329; }
  textarea { background: #15191d; color: #e4e4e0; }
  .error { color: #ff7b7b; }
  :focus-visible { outline-color: #8ab4ff; }
}`;

let sheet = null; // one for every element
function styleSheet() {
  if (!sheet) {
    sheet = new CSSStyleSheet();
    sheet.replaceSync(css);
  }
  return sheet;
}

const element = (tag, props = {}) => Object.assign(document.createElement(tag), props);
const workerUrl = new URL('./zuv-worker.js', import.meta.url);

export class ZuvPlayground extends HTMLElement {
  static get observedAttributes() {
    return ['program', 'input', 'input-format', 'readonly'];
  }

  constructor() {
    super();
    this.runId = 0;
    this.worker = null;
    this.editable = new Compartment();
  }

  connectedCallback() {
    if (this.shadowRoot) return;
    const root = this.attachShadow({ mode: 'open' });
    root.adoptedStyleSheets = [styleSheet()];
    const bar = element('div', { className: 'bar' });
    this.runButton = element('button', { type: 'button', textContent: 'Run' });
    this.stopButton = element('button', { type: 'button', textContent: 'Stop', disabled: true });
    const hexLabel = element('label');
    this.hexBox = element('input', { type: 'checkbox' });
    hexLabel.append(this.hexBox, ' hex');
    this.statusLine = element('span', { className: 'status', textContent: 'ready' });
    this.announce = element('span', { className: 'visually-hidden' });
    this.announce.setAttribute('role', 'status');
    bar.append(this.runButton, this.stopButton, hexLabel, this.statusLine, this.announce);
    const box = element('div', { className: 'editor' });
    const io = element('div', { className: 'io' });
    this.inputBox = element('textarea', { rows: 2, spellcheck: false });
    this.inputBox.setAttribute('aria-label', 'Input');
    this.errorView = element('pre', { className: 'error' });
    const textView = element('pre', { tabIndex: 0 });
    textView.setAttribute('role', 'region');
    textView.setAttribute('aria-label', 'Output');
    const hexView = element('pre', { className: 'hex', tabIndex: 0 });
    hexView.setAttribute('role', 'region');
    hexView.setAttribute('aria-label', 'Output as hex');
    io.append(this.inputBox, this.errorView, textView, hexView);
    root.append(bar, box, io);
    this.output = new OutputView(textView, hexView);

    this.view = new EditorView({
      root,
      parent: box,
      state: EditorState.create({
        doc: this.programText(),
        extensions: [drawSelection(), history(), keymap.of([...defaultKeymap, ...historyKeymap]), zuv(),
          EditorView.lineWrapping, EditorView.contentAttributes.of({ 'aria-label': 'Program' }),
          this.editable.of(this.editability())],
      }),
    });
    // Escape leaves the text for the Run button: no key keeps the focus in the editor.
    box.addEventListener('keydown', (e) => {
      if (e.key === 'Escape') this.runButton.focus();
    });
    this.inputBox.value = this.getAttribute('input') || '';
    this.inputBox.readOnly = this.hasAttribute('readonly');
    this.runButton.addEventListener('click', () => this.run());
    this.stopButton.addEventListener('click', () => this.stop());
    this.hexBox.addEventListener('change', () => this.toggleAttribute('hex', this.hexBox.checked));
  }

  disconnectedCallback() {
    this.worker?.terminate();
    this.worker = null;
  }

  attributeChangedCallback(name) {
    if (!this.view) return;
    if (name === 'program') this.program = this.programText();
    if (name === 'input') this.inputBox.value = this.getAttribute('input') || '';
    if (name === 'readonly') {
      this.inputBox.readOnly = this.hasAttribute('readonly');
      this.view.dispatch({ effects: this.editable.reconfigure(this.editability()) });
    }
  }

  programText() {
    return this.hasAttribute('program') ? this.getAttribute('program') : this.textContent.trim();
  }

  editability() {
    const fixed = this.hasAttribute('readonly');
    return [EditorState.readOnly.of(fixed), EditorView.editable.of(!fixed)];
  }

  get program() {
    return this.view ? this.view.state.doc.toString() : this.programText();
  }

  set program(text) {
    if (this.view) this.view.dispatch({ changes: { from: 0, to: this.view.state.doc.length, insert: String(text) } });
  }

  inputBytes() {
    const text = this.inputBox.value;
    if (this.getAttribute('input-format') !== 'hex') return new TextEncoder().encode(text);
    const digits = text.replace(/\s+/g, '');
    if (!/^([0-9a-fA-F]{2})*$/.test(digits)) throw new Error('input: hex input needs pairs of hex digits');
    return Uint8Array.from(digits.match(/../g) || [], (d) => parseInt(d, 16));
  }

  startWorker() {
    if (this.worker) return;
    this.worker = new Worker(workerUrl);
    this.worker.onmessage = (e) => this.report(e.data);
    this.worker.onerror = (e) => this.ended({ status: 'error', message: `the runner failed: ${e.message || 'it could not be loaded'}` });
  }

  run() {
    this.startWorker();
    if (this.current) this.worker.postMessage({ type: 'stop', id: this.current.id });
    this.output.reset();
    this.errorView.textContent = '';
    let input;
    try {
      input = this.inputBytes();
    } catch (err) {
      this.ended({ status: 'error', message: err.message });
      return;
    }
    this.current = { id: ++this.runId };
    this.runButton.disabled = true;
    this.stopButton.disabled = false;
    this.statusLine.textContent = 'running';
    this.worker.postMessage({ type: 'run', id: this.current.id, program: new TextEncoder().encode(this.program), input,
      count: false, paused: false });
  }

  stop() {
    if (this.current) this.worker.postMessage({ type: 'stop', id: this.current.id });
  }

  report(m) {
    if (!this.current || m.id !== this.current.id || !m.output) return;
    this.output.add(m.output);
    if (m.type === 'progress') {
      this.statusLine.textContent = `running: ${m.lines.toLocaleString('en-US')} lines`;
    } else if (m.type === 'end') {
      // The runner keeps an ended run to be taken back; this element has no use for it.
      this.worker.postMessage({ type: 'stop', id: m.id });
      this.ended({ status: m.status, lines: m.lines, message: m.failure ? m.failure.message : null });
    }
  }

  ended({ status, lines, message = null }) {
    this.current = null;
    this.output.end();
    this.runButton.disabled = false;
    this.stopButton.disabled = true;
    this.errorView.textContent = message || '';
    const summary = lines === undefined ? status : `${status}: ${lines.toLocaleString('en-US')} lines`;
    this.statusLine.textContent = summary;
    this.announce.textContent = message ? `Error: ${message}` : `${summary}.`;
    this.dispatchEvent(new CustomEvent('zuv-end', { detail: { status, output: this.output.bytesKept(), message } }));
  }
}

if (!customElements.get('zuv-playground')) customElements.define('zuv-playground', ZuvPlayground);
