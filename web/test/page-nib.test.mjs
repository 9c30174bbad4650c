// The page's Nib language, in headless chromium: a Nib source compiled in the page by the
// module's zuvc, the zuv program made of it shown, and run; the compiler's errors shown and
// marked; the examples of examples/nib with their input; a shared link keeps the language.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { editorState, finish, open, root, runProgram, text } from './pages.mjs';

const nibExamples = join(root, 'examples', 'nib');

test('a Nib source compiles in the page and runs; the program made of it is shown', async () => {
  const { page, problems } = await open();
  await page.select('#language', 'nib');
  assert.equal(await page.$eval('#generated-section', (e) => e.hidden), false);
  const source = 'fn main() {\n  var c: u8 = get();\n  while c != 0 {\n    put(c + 1);\n    c = get();\n  }\n}\n';
  assert.match(await runProgram(page, source, '41 48 00', 'hex'), /^done/);
  assert.equal(await text(page, 'output'), 'BI');
  const generated = await text(page, 'generated');
  assert.match(generated, /^LINE NUMBER ZERO CODE /);
  const lines = generated.split('\n').length - 1;
  assert.equal(await text(page, 'generated-about'), `${lines.toLocaleString('en-US')} zuv lines, ` +
    `${generated.length.toLocaleString('en-US')} bytes.`);
  // Back to zuv: the editor's text is read as zuv again, and the panel goes.
  await page.select('#language', 'zuv');
  assert.equal(await page.$eval('#generated-section', (e) => e.hidden), true);
  assert.match(await runProgram(page, 'LINE NUMBER ZERO CODE PRINT ZERO'), /^done/);
  assert.deepEqual(problems, []);
  await page.close();
});

test('every error of a Nib source is shown as zuvc reports it, the first one marked', async () => {
  const { page, problems } = await open();
  await page.select('#language', 'nib');
  const source = 'fn main() {\n  put(x);\n  var y: u8 = 300;\n}\n';
  assert.equal(await runProgram(page, source), 'error: the Nib source does not compile (2 errors)');
  const error = await text(page, 'error');
  assert.deepEqual(error.split('\n').filter((l) => /^main\.nib:/.test(l)), [
    "main.nib:2:7: error: unknown name 'x'",
    "main.nib:3:15: error: constant 300 does not fit in u8 of 'y'",
  ]);
  assert.equal((await editorState(page)).errorLine, '  put(x);');
  assert.equal(await text(page, 'generated'), '');
  assert.equal(await text(page, 'announce'), "Error: line 2: unknown name 'x'");
  assert.deepEqual(problems, []);
  await page.close();
});

test('the Nib examples open in the Nib language with their input, and print what zuv prints', async () => {
  const { page, problems } = await open();
  for (const name of ['calc', 'filter', 'sort']) {
    await page.select('#examples', `nib/${name}`);
    assert.equal(await page.$eval('#language', (e) => e.value), 'nib');
    assert.equal(await page.$eval('#input', (e) => e.value), readFileSync(join(nibExamples, `${name}.in`), 'utf8'));
    await page.click('#run');
    assert.match(await finish(page), /^done/, name);
    // The checked-in program is what zuvc writes, so the page's must be the same text.
    assert.equal(await text(page, 'generated'), readFileSync(join(nibExamples, `${name}.zuv`), 'utf8'), name);
    assert.equal(await text(page, 'output'), readFileSync(join(nibExamples, `${name}.out`), 'utf8'), name);
  }
  assert.deepEqual(problems, []);
  await page.close();
});

test('a shared link of a Nib source opens in the Nib language', async () => {
  const { page, problems } = await open();
  await page.select('#language', 'nib');
  await page.evaluate(() => window.zuvSetProgram('fn main() { print("hi"); }\n'));
  await page.click('#share');
  await page.waitForFunction(() => document.getElementById('share-link').value.includes('#z='));
  const link = await page.$eval('#share-link', (e) => e.value);
  const { page: other } = await open(link);
  assert.equal(await other.$eval('#language', (e) => e.value), 'nib');
  await other.click('#run');
  assert.match(await finish(other), /^done/);
  assert.equal(await text(other, 'output'), 'hi');
  assert.deepEqual(problems, []);
  await other.close();
  await page.close();
});

test('Step and Step back go by the source\'s statements, the line about to run marked', async () => {
  const { page, problems } = await open();
  await page.select('#language', 'nib');
  // The global's initial value is set at no statement of the source: the first Step starts the
  // run and goes on to the first entry of a statement, main's own line.
  await page.evaluate(() => window.zuvSetProgram('var one: u8 = 1;\nfn main() {\n  var a: u8 = get();\n' +
    '  var b: u8 = a + one;\n  put(b);\n  put(a);\n}\n'));
  await page.$eval('#input', (e) => (e.value = 'A'));
  const stepped = async (button) => {
    const before = await text(page, 'status');
    await page.click(button);
    await page.waitForFunction((b) => {
      const s = document.getElementById('status').textContent;
      return s !== b && /^(paused|done|error)/.test(s);
    }, {}, before);
    return { status: await text(page, 'status'), marked: (await page.$eval('#program', (host) =>
      host.shadowRoot.querySelector('.cm-zuv-current-line')?.textContent ?? null)) };
  };
  const rows = [];
  for (let k = 0; k < 5; ++k) rows.push(await stepped('#step'));
  assert.deepEqual(rows.map((r) => r.marked),
    ['fn main() {', '  var a: u8 = get();', '  var b: u8 = a + one;', '  put(b);', '  put(a);']);
  assert.match(rows[4].status, /^paused: before line \d+ after \d+ lines \(main\.nib line 6\)$/);
  assert.equal(await text(page, 'output'), 'B');
  const back = await stepped('#step-back');
  assert.equal(back.marked, '  put(b);');
  assert.match(back.status, /\(main\.nib line 5\)$/);
  assert.match(await text(page, 'announce'), /^Paused before line \d+ \(main\.nib line 5\), after/);
  await page.click('#continue');
  assert.match(await finish(page), /^done/);
  assert.equal(await text(page, 'output'), 'BA');
  assert.deepEqual(problems, []);
  await page.close();
});
