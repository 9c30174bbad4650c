// The page for everyone, in headless chromium: axe-core finds nothing at WCAG 2.1 level AA on
// any view (editing, running, paused, an error, dark mode, a phone), and a whole debugging
// session goes with keys alone (a variable's history included), the live region saying what
// happened.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { axeViolations, env, finish, open, text } from './pages.mjs';

const paused = (page) => page.waitForFunction(() => document.getElementById('status').textContent.startsWith('paused'));
const analysed = (page) => page.waitForFunction(() => document.body.dataset.analysis === 'current' &&
  document.getElementById('program').shadowRoot.querySelector('.cm-zuv-hint'));

// Each view: how to open the page, and how to bring it there.
const views = [
  { name: 'editing', go: async (page) => analysed(page) },
  {
    name: 'running',
    go: async (page) => {
      await page.evaluate(() => window.zuvSetProgram('LINE NUMBER ZERO CODE PRINT ONE GOTO ONE\n' +
        'LINE NUMBER ONE CODE PRINT ZERO GOTO ZERO'));
      await page.click('#run');
      await page.waitForFunction(() => /bytes hidden/.test(document.getElementById('output').textContent));
    },
    after: async (page) => {
      await page.click('#stop');
      await finish(page);
    },
  },
  {
    name: 'paused',
    go: async (page) => {
      await page.select('#examples', 'array');
      await analysed(page);
      await page.evaluate(() => window.zuvToggleBreakpoint(66));
      await page.click('#run');
      await paused(page);
    },
  },
  {
    name: 'error',
    go: async (page) => {
      await page.evaluate(() => window.zuvSetProgram('LINE NUMBER ZERO CODE PRINT ONE\nLINE NUMBER ONE CODE PRINT TWO'));
      await page.click('#run');
      await finish(page);
    },
  },
  {
    name: 'dark mode, paused',
    setUp: (p) => p.emulateMediaFeatures([{ name: 'prefers-color-scheme', value: 'dark' }]),
    go: async (page) => {
      await page.select('#examples', 'array');
      await analysed(page);
      await page.evaluate(() => window.zuvToggleBreakpoint(66));
      await page.click('#run');
      await paused(page);
    },
  },
  {
    name: 'dark mode, error',
    setUp: (p) => p.emulateMediaFeatures([{ name: 'prefers-color-scheme', value: 'dark' }]),
    go: async (page) => {
      await page.evaluate(() => window.zuvSetProgram('LINE NUMBER ZERO CODE PRINT ONE\nLINE NUMBER ONE CODE PRINT TWO'));
      await page.click('#run');
      await finish(page);
    },
  },
  {
    name: 'paused, with a variable\'s history and origin',
    go: async (page) => {
      await page.select('#examples', 'array');
      await analysed(page);
      await page.evaluate(() => window.zuvToggleBreakpoint(70));
      await page.click('#run');
      await paused(page);
      await page.click('#state tr[data-variable="0"] button.choose');
      await page.waitForFunction(() => document.querySelectorAll('#origin li').length > 0 &&
        /writes?$/.test(document.getElementById('history-count').textContent));
    },
  },
  {
    name: 'phone, paused',
    setUp: (p) => p.setViewport({ width: 390, height: 844, deviceScaleFactor: 2, isMobile: true, hasTouch: true }),
    go: async (page) => {
      await page.select('#examples', 'array');
      await analysed(page);
      await page.evaluate(() => window.zuvToggleBreakpoint(66));
      await page.click('#run');
      await paused(page);
    },
  },
  {
    name: 'a Nib source run, the program made of it shown',
    go: async (page) => {
      await page.select('#examples', 'nib/filter');
      await page.click('#run');
      assert.match(await finish(page), /^done/);
    },
  },
  {
    name: 'dark mode, a Nib source that does not compile',
    setUp: (p) => p.emulateMediaFeatures([{ name: 'prefers-color-scheme', value: 'dark' }]),
    go: async (page) => {
      await page.select('#language', 'nib');
      await page.evaluate(() => window.zuvSetProgram('fn main() {\n  put(x);\n}\n'));
      await page.click('#run');
      assert.match(await finish(page), /^error/);
    },
  },
  {
    name: 'phone, menu open',
    setUp: (p) => p.setViewport({ width: 390, height: 844, deviceScaleFactor: 2, isMobile: true, hasTouch: true }),
    go: async (page) => {
      await analysed(page);
      await page.click('#menu');
    },
  },
];

for (const view of views) {
  test(`axe-core finds no WCAG 2.1 AA violation: ${view.name}`, async () => {
    const { page, problems } = await open(env.server.url, view.setUp);
    await view.go(page);
    // Before axe, whose own style element the page's policy refuses.
    assert.deepEqual(problems, []);
    assert.deepEqual(await axeViolations(page), []);
    await view.after?.(page);
    await page.close();
  });
}

test('a phone\'s toolbar is one sticky row, with the rest behind More', async () => {
  const { page, problems } = await open(env.server.url, (p) => p.setViewport({ width: 390, height: 844 }));
  const box = (id) => page.$eval(`#${id}`, (e) => {
    const r = e.getBoundingClientRect();
    return { top: Math.round(r.top), bottom: Math.round(r.bottom), shown: r.width > 0 && r.height > 0 };
  });
  const ids = ['run', 'step', 'continue', 'pause', 'step-back', 'reverse-continue', 'stop', 'menu'];
  const row = await Promise.all(ids.map(box));
  assert.ok(row.every((b) => b.shown && b.top === row[0].top), JSON.stringify(row));
  assert.equal((await box('share')).shown, false);
  await page.click('#menu');
  assert.equal(await page.$eval('#menu', (e) => e.getAttribute('aria-expanded')), 'true');
  assert.equal((await box('share')).shown, true);
  // Scrolled down, the controls stay at the top.
  await page.evaluate(() => window.scrollTo(0, document.body.scrollHeight));
  assert.ok((await box('run')).top >= 0 && (await box('run')).top < 40);
  assert.ok(await page.evaluate(() => document.documentElement.scrollWidth <= 390), 'no sideways scrolling');
  assert.deepEqual(problems, []);
  await page.close();
});

// The element that has the focus, through the editor's shadow root: its id, or what it is.
const focused = (page) => page.evaluate(() => {
  let e = document.activeElement;
  while (e && e.shadowRoot && e.shadowRoot.activeElement) e = e.shadowRoot.activeElement;
  return e ? e.id || e.className || e.tagName : null;
});

async function tabTo(page, id, most = 60) {
  for (let i = 0; i < most; ++i) {
    if ((await focused(page)) === id) return;
    await page.keyboard.press('Tab');
  }
  throw new Error(`Tab never reached #${id}`);
}

test('a debugging session with keys alone', async () => {
  const { page, problems } = await open();
  const announced = () => text(page, 'announce');
  // Open an example from the menu.
  await tabTo(page, 'examples');
  await page.keyboard.type('a'); // the first example whose name begins with a
  await page.waitForFunction(() => document.getElementById('examples').value === 'array');
  await analysed(page);
  assert.match(await text(page, 'example-about'), /pointer/);

  // Into the editor with Enter; to the row of line 65 (the 66th row); F9 sets a breakpoint.
  await tabTo(page, 'program');
  await page.keyboard.press('Enter');
  assert.match(await focused(page), /cm-content/);
  await page.keyboard.down('Control');
  await page.keyboard.press('Home');
  await page.keyboard.up('Control');
  // Rows wrap: down until the cursor is on line 65's text.
  const activeRow = () => page.$eval('#program', (h) => h.shadowRoot.querySelector('.cm-activeLine')?.textContent ?? '');
  for (let i = 0; i < 400 && !(await activeRow()).startsWith('LINE NUMBER ONE ZERO ZERO ZERO ZERO ZERO ONE CODE'); ++i) {
    await page.keyboard.press('ArrowDown');
  }
  await page.keyboard.press('F9');
  assert.equal(await announced(), 'Breakpoint set on line 65.');
  // Escape leaves the text: Tab then goes on through the page instead of typing.
  await page.keyboard.press('Escape');
  assert.equal(await focused(page), 'program');
  await page.keyboard.press('Tab');
  assert.notEqual(await focused(page), 'program');

  // Continue runs to the breakpoint; step, step back; each stop is said in words.
  await page.keyboard.press('F8');
  await paused(page);
  assert.match(await announced(), /^Paused at a breakpoint, before line 65, after [\d,]+ lines\./);
  await page.keyboard.press('F10');
  await page.waitForFunction(() => /before line 66 /.test(document.getElementById('status').textContent));
  // Line 65 points v0 at v1.
  assert.match(await announced(), /^Paused before line 66, after [\d,]+ lines\. v0 changed from unassigned to the address of v1\.$/);
  await page.keyboard.down('Shift');
  await page.keyboard.press('F10');
  await page.keyboard.up('Shift');
  await page.waitForFunction(() => /before line 65 /.test(document.getElementById('status').textContent));
  assert.match(await announced(), /v0 changed from the address of v1 to unassigned\.$/);

  // Read a variable: the state panel takes the focus, and its rows are the variables.
  await tabTo(page, 'state-view');
  const panel = await page.evaluate(() => document.activeElement.innerText);
  assert.match(panel, /v1\s*bit\s*1/);
  // Choose v0 there, and go to its first write from its history.
  await page.keyboard.press('Tab');
  assert.equal(await page.evaluate(() => document.activeElement.textContent), 'v0');
  await page.keyboard.press('Enter');
  await page.waitForFunction(() => /writes?$/.test(document.getElementById('history-count').textContent));
  for (let i = 0; i < 80 && !(await page.evaluate(() => document.activeElement.closest('#history'))); ++i) {
    await page.keyboard.press('Tab');
  }
  assert.equal(await page.evaluate(() => document.activeElement === document.querySelector('#history li button')), true);
  const first = Number(await page.$eval('#history li:first-child', (e) => e.dataset.time));
  await page.keyboard.press('Enter');
  await page.waitForFunction((t) => document.getElementById('status').textContent
    .endsWith(` after ${t.toLocaleString('en-US')} lines`), {}, first);
  // An error is said too.
  await page.evaluate(() => window.zuvSetProgram('LINE NUMBER ZERO CODE READ'));
  await page.keyboard.down('Control');
  await page.keyboard.press('Enter');
  await page.keyboard.up('Control');
  await finish(page);
  assert.equal(await announced(), 'Error: zuv: on line 0: EOF');
  assert.deepEqual(problems, []);
  await page.close();
});
