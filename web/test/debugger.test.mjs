// The page as a debugger, in Debian's headless chromium: a breakpoint set by a click in the
// editor's gutter and a stop there, steps forward and back with the state panel checked against
// the library's own state (the module in node), the heat map's counts against `zuvdb --count`,
// a pointer shown and followed, a link that carries a breakpoint, the editor's hints, hover and
// go-to-target, an animated run, the output's tail, dark mode and a phone-sized screen.
//
// Environment: as pages.mjs, and ZUVDB (the zuvdb command).
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { readFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { join } from 'node:path';
import { env, finish, open, root, text, webBuild, work } from './pages.mjs';

const zuvdbCommand = process.env.ZUVDB || join(root, 'build', 'zuvdb');
const arrayFile = join(root, 'examples', 'array.zuv');
const array = readFileSync(arrayFile, 'utf8');

// The library's view of the same run: the module in node, stepped as the page steps.
const createZuv = createRequire(import.meta.url)(join(webBuild, 'zuv.js'));
const zuv = await createZuv({ wasmBinary: readFileSync(join(webBuild, 'zuv.wasm')) });
const bytes = (s) => new TextEncoder().encode(s);

// After `lines` lines, or else at the first breakpoint or the end.
function libraryState(program, { lines, breakpoints = [], input = '' } = {}) {
  const r = zuv.start(bytes(program), bytes(input));
  try {
    r.setBreakpoints(breakpoints);
    if (lines === undefined) r.continue(0);
    else if (lines) r.continue(lines);
    return { ...r.state(), lines: r.linesExecuted() };
  } finally {
    r.free();
  }
}

// The state panel as the page shows it.
function pageState(page) {
  return page.evaluate(() => ({
    line: document.getElementById('current-line').textContent || null,
    jump: Number(document.getElementById('jump-register').textContent),
    variables: [...document.querySelectorAll('#state tr')].map((r) => ({
      variable: r.dataset.variable, kind: r.dataset.kind, value: r.dataset.value,
    })),
  }));
}

function assertSameState(shown, library) {
  assert.equal(shown.line, library.line);
  assert.equal(shown.jump, library.jump);
  assert.deepEqual(shown.variables, library.variables);
}

// Waits until the page is paused after `lines` lines (the status says how many ran).
async function pausedAfter(page, lines) {
  await page.waitForFunction((n) => {
    const s = document.getElementById('status').textContent;
    return s.startsWith('paused') && s.endsWith(` after ${n.toLocaleString('en-US')} lines`);
  }, { timeout: 60000 }, lines);
  return text(page, 'status');
}

// Waits for the module's analysis of the editor's text: it is the current text's, and the
// hints are drawn.
function analysed(page) {
  return page.waitForFunction(() => document.body.dataset.analysis === 'current' &&
    document.getElementById('program').shadowRoot.querySelector('.cm-zuv-hint'), { timeout: 60000 });
}

async function showExample(page, name) {
  await page.select('#examples', name);
  await analysed(page);
}

// How many breakpoints the gutter shows (its spacer, an invisible marker, left out).
function breakpointsShown(page) {
  return page.$eval('#program', (h) => [...h.shadowRoot.querySelectorAll('.cm-zuv-breakpoints .cm-gutterElement')]
    .filter((e) => e.style.visibility !== 'hidden' && e.querySelector('.cm-zuv-breakpoint')).length);
}

// Clicks the gutter beside zuv line `number` (decimal): its number, or the breakpoint gutter
// beside it; the editor scrolls until the line is drawn.
async function clickGutter(page, number, where = 'number') {
  const at = await page.$eval('#program', async (host, n, w) => {
    const root = host.shadowRoot;
    const scroller = root.querySelector('.cm-scroller');
    const frame = () => new Promise((done) => requestAnimationFrame(done));
    for (let tries = 0; tries < 200; ++tries) {
      const shown = [...root.querySelectorAll('.cm-zuv-numbers .cm-gutterElement')].find((e) => e.textContent === n);
      if (shown) {
        shown.scrollIntoView({ block: 'center' });
        await frame();
        const y = shown.getBoundingClientRect();
        const x = (w === 'number' ? shown : root.querySelector('.cm-zuv-breakpoints')).getBoundingClientRect();
        return { x: x.left + x.width / 2, y: y.top + y.height / 2 };
      }
      scroller.scrollTop += 100;
      await frame();
    }
    throw new Error(`line ${n} is not drawn`);
  }, String(number), where);
  await page.mouse.click(at.x, at.y);
}

// The gutter's numbers by editor row (from 1), for the rows drawn; '' where no line begins.
function gutterNumbers(page) {
  return page.$eval('#program', (host) => {
    const root = host.shadowRoot;
    const rows = [...root.querySelectorAll('.cm-line')];
    const numbers = [...root.querySelectorAll('.cm-zuv-numbers .cm-gutterElement')]
      .filter((e) => e.style.visibility !== 'hidden' && e.getBoundingClientRect().height > 0);
    return rows.map((r) => {
      const y = r.getBoundingClientRect().top;
      const n = numbers.find((e) => Math.abs(e.getBoundingClientRect().top - y) < 2);
      return n ? n.textContent : '';
    });
  });
}

test('a breakpoint set in the gutter stops the run before its line', async () => {
  const { page, problems } = await open();
  await showExample(page, 'array');
  await clickGutter(page, 65);
  assert.equal(await breakpointsShown(page), 1);
  await page.click('#run');
  const library = libraryState(array, { breakpoints: ['65'] });
  assert.match(await pausedAfter(page, library.lines), /^paused: at a breakpoint, before line 65/);
  assertSameState(await pageState(page), library);
  // The line about to run is marked in the editor.
  const current = await page.$eval('#program', (h) => h.shadowRoot.querySelector('.cm-zuv-current-line')?.textContent);
  assert.match(current, /^LINE NUMBER ONE ZERO ZERO ZERO ZERO ZERO ONE CODE/);

  // Continue goes to the end (line 65 runs once), and the output is the program's.
  await page.click('#continue');
  assert.match(await finish(page), /^done: 227 lines/);
  assert.equal(await text(page, 'output'), 'zuv\n');
  assert.equal(await text(page, 'current-line'), '');
  assert.deepEqual(problems, []);
  await page.close();
});

test('steps forward and back show the library state', async () => {
  const { page, problems } = await open();
  await showExample(page, 'array');
  await page.click('#step'); // no run yet: starts one, stopped before its first line
  await pausedAfter(page, 0);
  assertSameState(await pageState(page), libraryState(array, { lines: 0 }));
  for (let n = 1; n <= 70; ++n) {
    await page.click('#step');
    await pausedAfter(page, n);
  }
  assertSameState(await pageState(page), libraryState(array, { lines: 70 }));
  // Back 3 lines, one at a time, then forward again: the same states.
  for (let n = 69; n >= 67; --n) {
    await page.click('#step-back');
    await pausedAfter(page, n);
    assertSameState(await pageState(page), libraryState(array, { lines: n }));
  }
  await page.click('#step');
  await pausedAfter(page, 68);
  assertSameState(await pageState(page), libraryState(array, { lines: 68 }));
  // Reverse continue: back to the breakpoint passed on the way (line 5 ran once, as the 6th).
  await page.evaluate(() => window.zuvToggleBreakpoint(5));
  await page.click('#reverse-continue');
  await pausedAfter(page, 5);
  assert.match(await text(page, 'status'), /^paused: at a breakpoint, before line 5 /);
  assertSameState(await pageState(page), libraryState(array, { lines: 5 }));
  await page.click('#reverse-continue'); // nothing earlier stops it: back at the start
  await pausedAfter(page, 0);
  assert.equal(await page.$eval('#step-back', (b) => b.disabled), true);
  // Run while paused starts a new run (with no breakpoint now, to its end).
  await page.evaluate(() => window.zuvToggleBreakpoint(5));
  await page.click('#run');
  assert.match(await finish(page), /^done: 227 lines/);
  assert.deepEqual(problems, []);
  await page.close();
});

test('a pointer is shown with its target, and a click goes to that variable', async () => {
  const { page, problems } = await open();
  await showExample(page, 'array');
  await page.evaluate(() => window.zuvToggleBreakpoint('66')); // after line 65: v0 = &v1
  await page.click('#run');
  await page.waitForFunction(() => document.getElementById('status').textContent.startsWith('paused'));
  const v0 = await page.$eval('#state tr[data-variable="0"]', (r) => ({ ...r.dataset, text: r.textContent }));
  assert.equal(v0.kind, 'address');
  assert.equal(v0.value, '1');
  assert.match(v0.text, /&v1 \(1\)/);
  await page.click('#state tr[data-variable="0"] button.pointer');
  assert.equal(await page.$eval('#state tr.target', (r) => r.dataset.variable), '1');
  assert.deepEqual(problems, []);
  await page.close();
});

test('the heat map counts what zuvdb --count counts', async () => {
  const { page, problems } = await open();
  await showExample(page, 'array');
  await page.click('#run');
  assert.match(await finish(page), /^done/);
  const shown = await page.evaluate(() => window.zuvLineCounts());
  const r = spawnSync(zuvdbCommand, ['--count', arrayFile], { cwd: work });
  assert.equal(r.status, 0);
  const counted = {};
  for (const m of r.stderr.toString().matchAll(/^\s+(\d+)\s+(\d+)\s/gm)) counted[m[2]] = Number(m[1]);
  assert.ok(Object.keys(counted).length > 60);
  assert.deepEqual(shown, counted);
  // The hottest lines are listed, and the gutter shows a count on hover.
  assert.ok((await page.$$('#hot-lines li')).length > 0);
  const title = await page.$eval('#program', (h) => h.shadowRoot.querySelector('.cm-zuv-heat')?.title);
  assert.match(title, /^\d[\d,]* runs?$/);
  assert.deepEqual(problems, []);
  await page.close();
});

test('a shared link carries the breakpoints, and a link of the first format still opens', async () => {
  const first = await open();
  await showExample(first.page, 'array');
  await first.page.evaluate(() => window.zuvToggleBreakpoint(65));
  await first.page.click('#share');
  await first.page.waitForFunction(() => document.getElementById('share-link').value.includes('#z='));
  const link = await first.page.$eval('#share-link', (e) => e.value);
  await first.page.close();

  const { page, problems } = await open(link);
  await analysed(page);
  await page.click('#run');
  await page.waitForFunction(() => document.getElementById('status').textContent.startsWith('paused'));
  assert.equal(await text(page, 'current-line'), '65');
  await page.close();

  // A link made before links had a version: { program, input, format }, deflated.
  const old = await open();
  const oldLink = await old.page.evaluate(async (program) => {
    const json = new TextEncoder().encode(JSON.stringify({ program, input: '', format: 'text' }));
    const out = new Blob([json]).stream().pipeThrough(new CompressionStream('deflate-raw'));
    const b = new Uint8Array(await new Response(out).arrayBuffer());
    return `${location.origin}/#z=${btoa(String.fromCharCode(...b)).replace(/\+/g, '-').replace(/\//g, '_')
      .replace(/=+$/, '')}`;
  }, 'LINE NUMBER ZERO CODE PRINT ONE');
  await old.page.close();
  const opened = await open(oldLink);
  await opened.page.click('#run');
  assert.match(await finish(opened.page), /^done/);
  assert.equal((await text(opened.page, 'output-hex')).trim(), '80');
  assert.deepEqual([...problems, ...opened.problems], []);
  await opened.page.close();
});

test('hints, hover and a GOTO that goes to its target', async () => {
  const { page, problems } = await open();
  await page.evaluate(() => window.zuvSetProgram(
    'LINE NUMBER ONE ZERO ONE CODE VARIABLE ONE ONE EQUALS ONE GOTO ONE ONE\n' +
    'LINE NUMBER ONE ONE CODE PRINT ONE'));
  await analysed(page);
  const hints = await page.$eval('#program', (h) => [...h.shadowRoot.querySelectorAll('.cm-zuv-hint')]
    .map((e) => e.dataset.label));
  assert.deepEqual(hints, ['5', 'v3', '→3', '3']);
  // Hover over the first line's statement: the short form.
  const at = await page.$eval('#program', (h) => {
    const r = h.shadowRoot.querySelector('.cm-line').getBoundingClientRect();
    return { x: r.left + r.width * 0.6, y: r.top + r.height / 2 };
  });
  await page.mouse.move(at.x, at.y);
  await page.waitForFunction(() => document.getElementById('program').shadowRoot.querySelector('.cm-zuv-hover'));
  assert.match(await page.$eval('#program', (h) => h.shadowRoot.querySelector('.cm-zuv-hover').textContent),
    /line 5: v3 = 1/);
  // The GOTO's hint moves the cursor to line 3's text.
  await page.$eval('#program', (h) => h.shadowRoot.querySelector('.cm-zuv-goto')
    .dispatchEvent(new MouseEvent('mousedown', { bubbles: true })));
  const cursorRow = await page.$eval('#program', (h) => h.shadowRoot.querySelector('.cm-activeLine').textContent);
  assert.equal(cursorRow, 'LINE NUMBER ONE ONE CODE PRINT ONE');
  assert.deepEqual(problems, []);
  await page.close();
});

test('an animated run shows the line it is at, and Pause stops it there', async () => {
  const { page, problems } = await open();
  await page.evaluate(() => window.zuvSetProgram('LINE NUMBER ZERO CODE PRINT ONE GOTO ONE\n' +
    'LINE NUMBER ONE CODE PRINT ZERO GOTO ZERO'));
  await analysed(page);
  await page.select('#speed', '10');
  const started = performance.now();
  await page.click('#run');
  await page.waitForFunction(() => /^[01]$/.test(document.getElementById('current-line').textContent),
    { timeout: 60000 });
  // A few lines in, so that a run going faster than asked shows.
  await page.waitForFunction(() => Number(/^running: (\d+) lines/.exec(document.getElementById('status')
    .textContent)?.[1]) >= 5, { timeout: 60000 });
  await page.click('#pause');
  await page.waitForFunction(() => document.getElementById('status').textContent.startsWith('paused'));
  const seconds = (performance.now() - started) / 1000;
  const lines = Number((await text(page, 'status')).match(/after ([\d,]+) lines/)[1].replace(/,/g, ''));
  // At 10 lines/s the run can have gone no faster than a line every 0.1 s (the first at once),
  // however long the page took to pause it; the 1.2 allows for timers' own rounding.
  assert.ok(lines > 0 && lines <= 2 + 10 * seconds * 1.2, `${lines} lines in ${seconds.toFixed(2)} s at 10 lines/s`);
  await page.click('#stop');
  assert.match(await finish(page), /^stopped/);
  assert.deepEqual(problems, []);
  await page.close();
});

test('a long output shows its head and its tail, and how much is hidden', async () => {
  const { page, problems } = await open();
  await page.evaluate(() => window.zuvSetProgram('LINE NUMBER ZERO CODE PRINT ZERO GOTO ONE\n' +
    'LINE NUMBER ONE CODE PRINT ONE GOTO ZERO'));
  await page.click('#run');
  await page.waitForFunction(() => /bytes hidden/.test(document.getElementById('output').textContent),
    { timeout: 60000 });
  await page.click('#stop');
  assert.match(await finish(page), /^stopped/);
  const shown = await text(page, 'output');
  const hidden = Number(shown.match(/… ([\d,]+) bytes hidden …/)[1].replace(/,/g, ''));
  assert.ok(hidden > 0);
  assert.match(shown, /^U{65536}\n… [\d,]+ bytes hidden …\nU{4096}$/);
  assert.deepEqual(problems, []);
  await page.close();
});

test('dark mode follows the system, and a phone-sized screen holds the page', async () => {
  const { page, problems } = await open(env.server.url, (p) => p.emulateMediaFeatures([
    { name: 'prefers-color-scheme', value: 'dark' }]));
  const shade = (c) => c.match(/\d+/g).slice(0, 3).map(Number).reduce((a, b) => a + b, 0);
  assert.ok(shade(await page.$eval('body', (b) => getComputedStyle(b).backgroundColor)) < 150);
  // The editor and its gutters, over CodeMirror's own light theme.
  for (const part of ['.cm-editor', '.cm-gutters']) {
    assert.ok(shade(await page.$eval('#program', (h, q) =>
      getComputedStyle(h.shadowRoot.querySelector(q)).backgroundColor, part)) < 150, part);
  }

  await page.setViewport({ width: 390, height: 844, deviceScaleFactor: 1 });
  await showExample(page, 'array');
  await page.evaluate(() => window.zuvToggleBreakpoint(66));
  await page.click('#run');
  await page.waitForFunction(() => document.getElementById('status').textContent.startsWith('paused'));
  assert.ok(await page.evaluate(() => document.documentElement.scrollWidth <= 390), 'no sideways scrolling');
  await page.screenshot({ path: join(webBuild, 'phone.png'), fullPage: true });
  await page.emulateMediaFeatures([{ name: 'prefers-color-scheme', value: 'light' }]);
  assert.ok(shade(await page.$eval('body', (b) => getComputedStyle(b).backgroundColor)) > 600);
  assert.deepEqual(problems, []);
  await page.close();
});

test('the gutter shows the program\'s own line numbers, and a click on one sets a breakpoint', async () => {
  const { page, problems } = await open();
  const program = 'LINE NUMBER ONE ZERO ONE CODE PRINT ONE GOTO ONE ONE\n\nLINE NUMBER ONE ONE CODE\n' +
    'PRINT ZERO GOTO ONE ZERO ZERO\nLINE NUMBER ONE ZERO ZERO CODE PRINT ONE';
  // The rows where the library's analysis says each line begins.
  const expected = (text) => {
    const rows = text.split('\n').map(() => '');
    for (const l of zuv.analyze(bytes(text)).lines) rows[text.slice(0, l.offset).split('\n').length - 1] = l.number;
    return rows;
  };
  await page.evaluate((p) => window.zuvSetProgram(p), program);
  await analysed(page);
  assert.deepEqual(await gutterNumbers(page), expected(program));
  assert.deepEqual(expected(program), ['5', '', '3', '', '4']);

  await clickGutter(page, 4);
  await page.click('#run');
  // Line 3, the lowest, runs first.
  assert.match(await pausedAfter(page, 1), /^paused: at a breakpoint, before line 4 /);
  await page.click('#stop');
  await finish(page);
  // A click beside the number clears it again: the run goes to its end.
  assert.equal(await breakpointsShown(page), 1);
  await clickGutter(page, 4, 'breakpoint');
  assert.equal(await breakpointsShown(page), 0);
  await page.click('#run');
  assert.match(await finish(page), /^done: 2 lines/);

  // An edit above moves the numbers with their lines, before and after the new analysis.
  await page.$eval('#program', (h) => h.focus());
  await page.keyboard.press('Enter');
  await page.keyboard.down('Control');
  await page.keyboard.press('Home');
  await page.keyboard.up('Control');
  await page.keyboard.press('Enter');
  const moved = ['', ...expected(program)];
  assert.deepEqual(await gutterNumbers(page), moved);
  await page.waitForSelector('body[data-analysis="current"]');
  assert.deepEqual(await gutterNumbers(page), expected(`\n${program}`));
  assert.deepEqual(expected(`\n${program}`), moved);
  assert.deepEqual(problems, []);
  await page.close();
});

test('step back after a failure and after the end, from the state the panel kept', async () => {
  const { page, problems } = await open();
  // v1 = 1, then READs until the input runs out: EOF on line 1 after 2 bytes.
  const program = 'LINE NUMBER ZERO CODE VARIABLE ONE EQUALS ONE GOTO ONE\nLINE NUMBER ONE CODE READ GOTO ONE';
  await page.evaluate((p) => window.zuvSetProgram(p), program);
  await page.$eval('#input', (e) => (e.value = 'ab'));
  await page.click('#run');
  const end = libraryState(program, { input: 'ab' });
  assert.match(await finish(page), new RegExp(`^error after ${end.lines} lines`));
  const message = await text(page, 'error');
  assert.equal(message, 'zuv: on line 1: EOF');
  // The panel keeps the last state; the run can go back from it.
  assertSameState(await pageState(page), end);
  assert.equal(await page.$eval('#step-back', (b) => b.disabled), false);
  await page.click('#step-back');
  assert.match(await pausedAfter(page, end.lines - 1), /^paused: before line 1 /);
  assertSameState(await pageState(page), libraryState(program, { lines: end.lines - 1, input: 'ab' }));
  // Forward again: the same failure.
  await page.click('#step');
  assert.match(await finish(page), /^error/);
  assert.equal(await text(page, 'error'), message);
  await page.click('#reverse-continue');
  assert.match(await pausedAfter(page, 0), /^paused: before line 0 /);

  // After a normal end too.
  await showExample(page, 'hello');
  await page.click('#run');
  assert.match(await finish(page), /^done: 112 lines/);
  await page.click('#step-back');
  assert.match(await pausedAfter(page, 111), /^paused/);
  await page.click('#continue');
  assert.match(await finish(page), /^done: 112 lines/);
  assert.equal(await text(page, 'output'), 'Hello, World!\n');
  assert.deepEqual(problems, []);
  await page.close();
});

test('the run\'s time leaves out the time it stood paused', async () => {
  const { page, problems } = await open();
  await showExample(page, 'hello');
  await page.evaluate(() => window.zuvToggleBreakpoint(5));
  const started = performance.now();
  await page.click('#run');
  await page.waitForFunction(() => document.getElementById('status').textContent.startsWith('paused'));
  const pausedAt = performance.now();
  await new Promise((r) => setTimeout(r, 2000));
  await page.evaluate(() => window.zuvToggleBreakpoint(5));
  const resumedAt = performance.now();
  await page.click('#continue');
  const status = await finish(page);
  const wall = (performance.now() - started) / 1000;
  // The worker stood paused at least from when the page said so until Continue was pressed.
  const seconds = Number(status.match(/ in ([\d.]+) s/)[1]);
  assert.ok(seconds <= wall - (resumedAt - pausedAt) / 1000 + 0.01, `${seconds} s counted, ${wall.toFixed(2)} s in all`);
  assert.deepEqual(problems, []);
  await page.close();
});

test('breakpoints belong to the program they were set in', async () => {
  const { page, problems } = await open();
  await showExample(page, 'array');
  await page.evaluate(() => window.zuvToggleBreakpoint(1));
  assert.equal(await breakpointsShown(page), 1);
  await showExample(page, 'hello'); // which has a line 1 too
  assert.equal(await breakpointsShown(page), 0);
  await page.click('#run');
  assert.match(await finish(page), /^done: 112 lines/);
  await showExample(page, 'array');
  await page.click('#run');
  assert.match(await pausedAfter(page, libraryState(array, { breakpoints: ['1'] }).lines), /before line 1 /);
  assert.equal(await breakpointsShown(page), 1);
  assert.deepEqual(problems, []);
  await page.close();
});

test('an edit while paused ends the paused run and says so', async () => {
  const { page, problems } = await open();
  await showExample(page, 'array');
  await page.evaluate(() => window.zuvToggleBreakpoint(65));
  await page.click('#run');
  await page.waitForFunction(() => document.getElementById('status').textContent.startsWith('paused'));
  await page.$eval('#program', (h) => h.focus());
  await page.keyboard.press('Enter'); // into the text
  await page.keyboard.type('LINE');
  assert.equal(await text(page, 'status'), 'stopped: the program was edited, so the paused run ended');
  assert.match(await text(page, 'announce'), /edited/);
  assert.equal(await text(page, 'current-line'), '');
  assert.equal(await page.$eval('#step-back', (b) => b.disabled), true);
  assert.equal(await page.$eval('#stop', (b) => b.disabled), true);
  assert.deepEqual(problems, []);
  await page.close();
});

test('a shared link that cannot be read says so and shows no other program', async () => {
  for (const hash of ['#z=AAAA', '#z=not*base64', '#z=']) {
    const { page, problems } = await open(`${env.server.url}${hash}`);
    assert.equal(await text(page, 'status'), 'error: the shared link cannot be read');
    assert.match(await text(page, 'error'), /cannot be read/);
    assert.equal((await page.$eval('#program', (h) => h.shadowRoot.querySelector('.cm-content').textContent)), '');
    assert.deepEqual(problems, [], hash);
    await page.close();
  }
});

test('the timeline puts the run at any time it reached, and a link carries the moment', async () => {
  const { page, problems } = await open();
  await showExample(page, 'array');
  await page.evaluate(() => window.zuvToggleBreakpoint(65));
  await page.click('#run');
  const end = libraryState(array);
  await pausedAfter(page, libraryState(array, { breakpoints: ['65'] }).lines);
  await page.click('#continue');
  assert.match(await finish(page), /^done: 227 lines/);
  // With the keys of a slider: to the start, and back to the end (past the breakpoint).
  await page.focus('#timeline');
  await page.keyboard.press('Home');
  await pausedAfter(page, 0);
  assertSameState(await pageState(page), libraryState(array, { lines: 0 }));
  await page.keyboard.press('End');
  assert.match(await finish(page), /^done: 227 lines/);
  assertSameState(await pageState(page), end);
  assert.equal(await text(page, 'output'), 'zuv\n');
  // Anywhere between, and a line at a time.
  await page.$eval('#timeline', (e) => {
    e.value = '100';
    e.dispatchEvent(new Event('input', { bubbles: true }));
  });
  await pausedAfter(page, 100);
  assertSameState(await pageState(page), libraryState(array, { lines: 100 }));
  await page.keyboard.press('ArrowLeft');
  await pausedAfter(page, 99);
  assert.match(await page.$eval('#timeline', (e) => e.getAttribute('aria-valuetext')),
    /^after 99 of 227 lines, before line \d+$/);

  // A link to this moment opens the run paused there.
  await page.click('#copy-moment');
  await page.waitForFunction(() => document.getElementById('share-link').value.includes('#z='));
  const link = await page.$eval('#share-link', (e) => e.value);
  await page.close();
  const opened = await open(link);
  await pausedAfter(opened.page, 99);
  assertSameState(await pageState(opened.page), libraryState(array, { lines: 99 }));
  assert.deepEqual([...problems, ...opened.problems], []);
  await opened.page.close();
});

test('the history of a chosen variable and where its value came from, as the library has them', async () => {
  const { page, problems } = await open();
  await showExample(page, 'array');
  await page.click('#run');
  assert.match(await finish(page), /^done: 227 lines/);
  // The library's answers for the same run, at its end.
  const r = zuv.start(bytes(array), new Uint8Array(0), { debug: true });
  r.continue(0);
  const listing = (subject) => {
    const h = r.history(subject);
    const all = h.next(0);
    h.free();
    return all;
  };
  const writes = listing('0');
  const jumps = listing('jump');
  const origin = r.origin('0');
  r.free();
  assert.ok(writes.length > 3);

  await page.click('#state tr[data-variable="0"] button.choose');
  const listed = (n) => page.waitForFunction((k) => document.querySelectorAll('#history li').length === k &&
    /writes?$/.test(document.getElementById('history-count').textContent), {}, n);
  await listed(writes.length);
  assert.deepEqual(await page.$$eval('#history li', (items) => items.map((i) => Number(i.dataset.time))),
    writes.map((w) => w.time));
  await page.waitForFunction(() => document.querySelectorAll('#origin li').length > 0);
  assert.equal(await page.$$eval('#origin li', (l) => l.length), origin.steps.length + (origin.complete ? 0 : 1));
  assert.match(await text(page, 'origin'), new RegExp(`^v0 = &v${origin.steps[0].value.value}`));

  // A write's moment: the run stands before the line that makes it; then the writes around it.
  await page.click('#history li:nth-child(3) button');
  await pausedAfter(page, writes[2].time);
  assert.equal(await text(page, 'current-line'), String(writes[2].line));
  await page.click('#previous-write');
  await pausedAfter(page, writes[1].time);
  assert.match(await text(page, 'announce'), new RegExp(`^Line ${writes[1].line} writes v0 next\\.`));
  await page.click('#next-write');
  await pausedAfter(page, writes[2].time);

  // The jump register's history too.
  await page.click('#choose-jump');
  await listed(jumps.length);
  assert.equal(await page.$eval('#choose-jump', (b) => b.getAttribute('aria-pressed')), 'true');
  assert.deepEqual(problems, []);
  await page.close();
});

test('a long history is listed in pages, all of it in the end', async () => {
  const { page, problems } = await open();
  const program = 'LINE NUMBER ZERO CODE VARIABLE ONE EQUALS VARIABLE ONE NAND ONE GOTO ZERO';
  await page.evaluate((p) => window.zuvSetProgram(p), program);
  await analysed(page);
  await page.click('#step');
  await pausedAfter(page, 0);
  await page.$eval('#timeline', (e) => {
    e.max = '2500'; // beyond where the run has been: it runs on to there
    e.value = '2500';
    e.dispatchEvent(new Event('input', { bubbles: true }));
  });
  await pausedAfter(page, 2500);
  const r = zuv.start(bytes(program), new Uint8Array(0), { debug: true });
  r.continue(2500);
  const h = r.history('1', undefined, undefined, 1e9);
  const writes = h.next(0).map((w) => w.time);
  h.free();
  r.free();
  assert.ok(writes.length > 2000);

  await page.click('#state tr[data-variable="1"] button.choose');
  const listed = () => page.$$eval('#history li', (items) => items.length);
  for (let pages = 0; pages < 10; ++pages) {
    await page.waitForFunction(() => /writes?(, up to [\d,]+ lines \(more follow\))?$/
      .test(document.getElementById('history-count').textContent));
    if (await page.$eval('#more-writes', (b) => b.hidden)) break;
    const before = await listed();
    await page.click('#more-writes');
    await page.waitForFunction((n) => document.querySelectorAll('#history li').length > n, {}, before);
  }
  assert.deepEqual(await page.$$eval('#history li', (items) => items.map((i) => Number(i.dataset.time))), writes);
  assert.deepEqual(problems, []);
  await page.close();
});
