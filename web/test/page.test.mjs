// The page in Debian's headless chromium, served from the build folder by a server on
// 127.0.0.1: examples, hex input and output, a parse error and its marked position, a run-time
// error, Stop on a program that never ends and a run after it, and a shared link round trip
// whose program and input hold markup and script text. Messages are compared with the zuv
// command's, word for word; downloads of the program and of the output's bytes.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync, mkdtempSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import {
  editorState, env, finish, hexView, open, root, runProgram, text, work, zuvMessage, zuvOutput,
} from './pages.mjs';

test('examples run from the menu', async () => {
  const { page, problems } = await open();
  assert.match(await text(page, 'status'), /^ready/);
  await page.click('#run'); // hello, shown at the start
  assert.match(await finish(page), /^done: 112 lines in [\d.]+ s/);
  assert.equal(await text(page, 'output'), 'Hello, World!\n');
  assert.equal(await hexView(page), '48 65 6c 6c 6f 2c 20 57 6f 72 6c 64 21 0a');
  assert.equal(await text(page, 'error'), '');

  await page.select('#examples', 'array');
  assert.match((await editorState(page)).text, /^LINE NUMBER/);
  await page.click('#run');
  assert.match(await finish(page), /^done/);
  assert.equal(await text(page, 'output'), 'zuv\n');
  assert.deepEqual(problems, []);
  await page.close();
});

test('hex input and output', async () => {
  const { page, problems } = await open();
  await page.select('#examples', 'cat');
  await page.select('#input-format', 'hex');
  await page.$eval('#input', (e) => (e.value = '41 42ff\n00 43'));
  await page.click('#run');
  assert.match(await finish(page), /^done/);
  assert.equal(await hexView(page), '41 42 ff');
  assert.equal(await text(page, 'output'), 'AB\ufffd');
  // Switching the format shows the same bytes as text.
  await page.$eval('#input', (e) => (e.value = '68 69'));
  await page.select('#input-format', 'text');
  assert.equal(await page.$eval('#input', (e) => e.value), 'hi');

  // Not hex: refused before anything runs.
  await page.select('#input-format', 'hex');
  await page.$eval('#input', (e) => (e.value = '4'));
  await page.click('#run');
  assert.match(await text(page, 'status'), /^error/);
  assert.match(await text(page, 'error'), /hex/);
  assert.deepEqual(problems, []);
  await page.close();
});

test('a parse error is reported as zuv reports it and marked where it is', async () => {
  const { page, problems } = await open();
  const program = 'LINE NUMBER ZERO CODE PRINT ONE\nLINE NUMBER ONE CODE PRINT TWO GOTO ZERO';
  assert.match(await runProgram(page, program), /^error/);
  assert.equal(await text(page, 'error'), zuvMessage(program));
  const state = await editorState(page);
  assert.equal(state.errorLine, 'LINE NUMBER ONE CODE PRINT TWO GOTO ZERO');
  assert.equal(state.errorChar, 'W'); // the last character read: TW begins no keyword
  // Editing the program takes the marks away.
  await page.evaluate(() => window.zuvSetProgram('LINE NUMBER ZERO CODE PRINT ONE'));
  assert.equal((await editorState(page)).errorLine, null);
  assert.deepEqual(problems, []);
  await page.close();
});

test('a run-time error names and marks the failing line', async () => {
  const { page, problems } = await open();
  const program = 'LINE NUMBER ZERO CODE PRINT ONE GOTO ONE ZERO\nLINE NUMBER ONE CODE PRINT ZERO\n' +
    'LINE NUMBER ONE ZERO CODE READ GOTO ONE';
  assert.match(await runProgram(page, program), /^error/);
  assert.equal(await text(page, 'error'), zuvMessage(program));
  assert.equal(await text(page, 'error'), 'zuv: on line 2: EOF');
  assert.equal((await editorState(page)).errorLine, 'LINE NUMBER ONE ZERO CODE READ GOTO ONE');
  assert.equal(await hexView(page), ''); // the run failed before its bits made a byte
  assert.deepEqual(problems, []);
  await page.close();
});

test('Stop ends a program that never ends, and the next run works', async () => {
  const { page, problems } = await open();
  // Prints 1 0 1 0 ... forever: the bytes 0xAA and, between them, the bits built so far.
  await page.evaluate(() =>
    window.zuvSetProgram('LINE NUMBER ZERO CODE PRINT ONE GOTO ONE\nLINE NUMBER ONE CODE PRINT ZERO GOTO ZERO'));
  await page.click('#run');
  await page.waitForFunction(() => /^running: [\d,]+ lines, [\d,]+ lines\/s/.test(document.getElementById('status')
    .textContent), { timeout: 60000 });
  assert.equal(await page.$eval('#stop', (e) => e.disabled), false);
  assert.equal(await page.$eval('#run', (e) => e.disabled), true);
  // The page answers while the program runs: the run is in a worker, not on the page's thread.
  // The bound only guards against a hang; how fast the page answers depends on the machine's load.
  const answered = await Promise.race([
    page.evaluate(() => 1),
    new Promise((resolve) => setTimeout(() => resolve('no answer'), 60000)),
  ]);
  assert.equal(answered, 1);
  assert.match(await hexView(page), /^aa aa/);
  assert.match(await text(page, 'output-bits'), /^(1(01){0,3}|(10){1,3})?$/);

  // Stop ends the worker's run; finish() fails the test if the status never says so.
  await page.click('#stop');
  assert.match(await finish(page), /^stopped: [\d,]+ lines/);
  assert.equal(await text(page, 'error'), '');

  await page.select('#examples', 'hello');
  await page.click('#run');
  assert.match(await finish(page), /^done/);
  assert.equal(await text(page, 'output'), 'Hello, World!\n');
  assert.deepEqual(problems, []);
  await page.close();
});

test('a shared link restores program and input, and shows markup in them as text', async () => {
  const markup = '<img src=x onerror="window.__pwned=1"><script>window.__pwned=2</script>';
  const program = `${markup}\nLINE NUMBER ZERO CODE PRINT ONE`;
  const input = `<b id="injected">bold</b>${markup}\u00e9\0`;
  const first = await open();
  await first.page.evaluate((p) => window.zuvSetProgram(p), program);
  await first.page.$eval('#input', (e, v) => (e.value = v), input);
  await first.page.click('#share');
  await first.page.waitForFunction(() => document.getElementById('share-link').value.includes('#z='));
  const link = await first.page.$eval('#share-link', (e) => e.value);
  assert.ok(link.startsWith(env.server.url));
  await first.page.close();

  const { page, problems } = await open(link);
  assert.equal((await editorState(page)).text, program);
  assert.equal(await page.$eval('#input', (e) => e.value), input);
  assert.equal(await page.$eval('#input-format', (e) => e.value), 'text');
  // Nothing of the markup became an element, on the page or in the editor. The editor's own
  // images (CodeMirror's cm-widgetBuffer, beside each hint once the analysis is drawn) are no
  // markup of the program's.
  const injected = () => page.evaluate(() => ({
    pwned: window.__pwned ?? null,
    elements: document.querySelectorAll('img, script:not([src]), #injected').length +
      document.getElementById('program').shadowRoot.querySelectorAll('img:not(.cm-widgetBuffer), script, b').length,
  }));
  // The program is shown, not run as markup; running it fails to parse, as with zuv.
  await page.click('#run');
  assert.match(await finish(page), /^error/);
  assert.equal(await text(page, 'error'), zuvMessage(program));
  assert.deepEqual(await injected(), { pwned: null, elements: 0 });
  // The input, copied to the output by cat, is shown as text too.
  await page.select('#examples', 'cat');
  await page.click('#run');
  assert.match(await finish(page), /^done/);
  assert.equal(await text(page, 'output'), input.slice(0, -1));
  // The same whether or not cat's hints are drawn yet: checked once they are.
  await page.waitForFunction(() => document.getElementById('program').shadowRoot.querySelector('.cm-zuv-hint'),
    { timeout: 60000 });
  assert.deepEqual(await injected(), { pwned: null, elements: 0 });
  assert.deepEqual(problems, []);
  await page.close();
});

// The editor's colours come from keywords.def: each keyword of that list, on a line of its own,
// is one coloured token, and a word that is none is marked invalid.
test('the editor colours every keyword of the one list', async () => {
  const { page, problems } = await open();
  const listed = [...readFileSync(new URL('../../keywords.def', import.meta.url), 'utf8')
    .matchAll(/^ZUV_KEYWORD\((\w+)\)$/gm)].map((m) => m[1]);
  await page.evaluate((t) => window.zuvSetProgram(t), [...listed, 'NANX'].join('\n'));
  const classes = () => page.$eval('#program', (host) => [...host.shadowRoot.querySelectorAll('.cm-line')]
    .map((l) => [...l.querySelectorAll('span')].map((s) => s.className).join(' ')));
  await page.waitForFunction(() => {
    const lines = [...document.getElementById('program').shadowRoot.querySelectorAll('.cm-line')];
    return lines.length > 24 && lines.every((l) => l.querySelector('span'));
  }, { timeout: 60000 });
  const shown = await classes();
  listed.forEach((word, i) => assert.match(shown[i], /^tok-(keyword|number|variable|operator|label)$/, word));
  assert.match(shown[listed.length], /tok-invalid/);
  assert.deepEqual(problems, []);
  await page.close();
});

// Files the page downloads, into a folder of the test's.
async function downloads(page) {
  const folder = mkdtempSync(join(work, 'downloads-'));
  const client = await page.createCDPSession();
  await client.send('Browser.setDownloadBehavior', { behavior: 'allow', downloadPath: folder });
  return async (name) => {
    const file = join(folder, name);
    for (let i = 0; i < 600 && !existsSync(file); ++i) await new Promise((r) => setTimeout(r, 100));
    return readFileSync(file);
  };
}

test('the program and the output download as they are, the output as bytes', async () => {
  const { page, problems } = await open();
  const downloaded = await downloads(page);
  await page.select('#examples', 'cat');
  await page.click('#download-program');
  assert.deepEqual(await downloaded('cat.zuv'), readFileSync(join(root, 'examples', 'cat.zuv')));
  // Bytes that are no text: the file holds them, as zuv writes them.
  assert.equal(await page.$eval('#download-output', (b) => b.disabled), true);
  assert.match(await runProgram(page, readFileSync(join(root, 'examples', 'cat.zuv'), 'utf8'), 'ff fe 41 80 00', 'hex'),
    /^done/);
  await page.click('#download-output');
  assert.deepEqual(await downloaded('output.bin'), Buffer.from([0xff, 0xfe, 0x41, 0x80]));
  assert.deepEqual(await downloaded('output.bin'), zuvOutput(readFileSync(join(root, 'examples', 'cat.zuv')),
    Buffer.from([0xff, 0xfe, 0x41, 0x80, 0x00])));
  assert.deepEqual(problems, []);
  await page.close();
});

test('the vim key map loads only when chosen, and Escape leaves the editor only from normal mode', async () => {
  const requested = [];
  const { page, problems } = await open(env.server.url, async (p) => {
    p.on('request', (r) => requested.push(new URL(r.url()).pathname));
  });
  const before = new Set(requested);
  await page.evaluate(() => window.zuvSetProgram('LINE NUMBER ZERO CODE PRINT ONE\nLINE NUMBER ONE CODE PRINT ZERO'));
  await page.select('#keymap', 'vim');
  await page.waitForFunction(() => document.getElementById('program').shadowRoot.querySelector('.cm-vim-panel'));
  assert.ok(requested.some((p) => !before.has(p) && /\.js$/.test(p)), 'a chunk of its own came for vim');
  const focused = () => page.evaluate(() => {
    const inner = document.getElementById('program').shadowRoot.activeElement;
    return inner ? inner.className : document.activeElement.id;
  });
  await page.$eval('#program', (h) => h.focus());
  await page.keyboard.press('Enter');
  await page.keyboard.type('ddiX');
  await page.keyboard.press('Escape'); // ends insert mode, in the editor still
  assert.match(await focused(), /cm-content/);
  assert.equal((await editorState(page)).text, 'XLINE NUMBER ONE CODE PRINT ZERO');
  await page.keyboard.press('Escape');
  assert.equal(await focused(), 'program');

  // The choice stays for the next visit; the standard map types what is typed.
  await page.reload();
  await page.waitForSelector('body[data-ready]');
  assert.equal(await page.$eval('#keymap', (e) => e.value), 'vim');
  await page.select('#keymap', 'standard');
  await page.evaluate(() => window.zuvSetProgram(''));
  await page.$eval('#program', (h) => h.focus());
  await page.keyboard.press('Enter');
  await page.keyboard.type('dd');
  assert.equal((await editorState(page)).text, 'dd');
  assert.deepEqual(problems, []);
  await page.close();
});
