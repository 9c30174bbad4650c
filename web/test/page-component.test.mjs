// The npm package in a browser, as a tutorial's site would serve it (the tarball unpacked
// beside the site's own pages, under the page's strict policy): <zuv-playground> runs a
// program given by attribute or by its text, read-only or not, in a worker, with no policy
// violation and nothing for axe-core at WCAG 2.1 AA; and the ES module entries import in a
// browser, by name and as default exports.
//
// Environment: WEB_BUILD (the folder with zuv-VERSION.tgz), and as pages.mjs.
import { test, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { cpSync, mkdtempSync, readdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { startServer } from './server.mjs';
import { axeViolations, open, root, webBuild, zuvMessage } from './pages.mjs';

const site = mkdtempSync(join(tmpdir(), 'zuv-component-test-'));
process.on('exit', () => rmSync(site, { recursive: true, force: true }));
const tarball = readdirSync(webBuild).find((f) => /^zuv-[0-9.]+\.tgz$/.test(f));
execFileSync('tar', ['xzf', join(webBuild, tarball), '-C', site]); // into site/package
const hello = readFileSync(join(root, 'examples', 'hello.zuv'), 'utf8');
const policy = "default-src 'none'; script-src 'self' 'wasm-unsafe-eval'; worker-src 'self'; connect-src 'self'; " +
  "style-src 'self'; img-src 'self'";
const escape = (s) => s.replace(/&/g, '&amp;').replace(/"/g, '&quot;').replace(/</g, '&lt;');

// The minimal page of the documentation, with three elements.
writeFileSync(join(site, 'index.html'), `<!DOCTYPE html>
<html lang="en">
<head>
<meta charset="utf-8">
<meta http-equiv="Content-Security-Policy" content="${policy}">
<title>A zuv program</title>
<script type="module" src="package/zuv-playground.js"></script>
</head>
<body>
<main>
<h1>Hello in zuv</h1>
<zuv-playground id="hello" program="${escape(hello)}" readonly></zuv-playground>
<zuv-playground id="cat" input="<b>hi</b>">${escape(readFileSync(join(root, 'examples', 'cat.zuv'), 'utf8'))}</zuv-playground>
<zuv-playground id="broken" program="LINE NUMBER ZERO CODE PRINT TWO"></zuv-playground>
</main>
</body>
</html>
`);
// The ES module entries, run in the page.
writeFileSync(join(site, 'entries.html'), `<!DOCTYPE html><html lang="en"><head><meta charset="utf-8">
<meta http-equiv="Content-Security-Policy" content="${policy}"><title>entries</title>
<script type="module" src="entries.js"></script></head><body></body></html>`);
writeFileSync(join(site, 'entries.js'), `
import createDefault, { createZuv } from './package/zuv.mjs';
import browserDefault, { createZuv as browserNamed } from './package/zuv.browser.mjs';
const program = new TextEncoder().encode(${JSON.stringify(hello)});
const out = [];
for (const make of [createDefault, createZuv, browserDefault, browserNamed]) {
  const zuv = await make();
  const r = zuv.run(program, new Uint8Array(0), 0);
  out.push(r.status + ' ' + new TextDecoder().decode(r.output));
}
document.body.dataset.result = JSON.stringify(out);
`);

cpSync(join(root, 'web', 'favicon.svg'), join(site, 'favicon.ico')); // what a browser asks for by itself
const server = await startServer(site);
after(() => server.close());

// Runs one element and waits for its zuv-end event: its detail, with the output as text.
function runElement(page, id) {
  return page.evaluate((which) => new Promise((resolve) => {
    const e = document.getElementById(which);
    e.addEventListener('zuv-end', (ev) => resolve({ ...ev.detail, output: new TextDecoder().decode(ev.detail.output),
      status: ev.detail.status, shown: e.shadowRoot.querySelector('pre[aria-label="Output"]').textContent }),
    { once: true });
    e.shadowRoot.querySelector('button').click();
  }), id);
}

test('<zuv-playground> runs its program in a worker, under the page\'s policy', async () => {
  const { page, problems } = await open(server.url, async () => {}, 'zuv-playground');
  const r = await runElement(page, 'hello');
  assert.deepEqual(r, { status: 'done', output: 'Hello, World!\n', message: null, shown: 'Hello, World!\n' });
  // The program from the element's text, its input as text, shown as text.
  // (cat copies all of an input with no zero byte, then fails to read more, as with zuv.)
  assert.deepEqual(await runElement(page, 'cat'), {
    status: 'error', output: '<b>hi</b>', message: 'zuv: on line 0: EOF', shown: '<b>hi</b>',
  });
  assert.equal(await page.$$eval('b', (b) => b.length), 0);
  assert.deepEqual(await runElement(page, 'broken'), {
    status: 'error', output: '', shown: '',
    message: zuvMessage('LINE NUMBER ZERO CODE PRINT TWO'),
  });
  // Read-only: the editor takes no text; the others do. A new program by attribute runs.
  const editable = await page.$$eval('zuv-playground', (all) => all.map((e) =>
    e.shadowRoot.querySelector('.cm-content').contentEditable));
  assert.deepEqual(editable, ['false', 'true', 'true']);
  await page.$eval('#broken', (e) => e.setAttribute('program', 'LINE NUMBER ZERO CODE PRINT ONE'));
  const fixed = await runElement(page, 'broken');
  assert.equal(fixed.status, 'done');
  assert.deepEqual(await axeViolations(page).then((v) => (problems.length ? problems : v)), []);
  await page.close();
});

test('<zuv-playground> in dark mode: nothing for axe-core either', async () => {
  const { page, problems } = await open(server.url, (p) => p.emulateMediaFeatures([
    { name: 'prefers-color-scheme', value: 'dark' }]), 'zuv-playground');
  assert.equal((await runElement(page, 'broken')).status, 'error');
  assert.deepEqual(problems, []);
  assert.deepEqual(await axeViolations(page), []);
  await page.close();
});

test('the ES module entries import in a browser, by name and as the default export', async () => {
  const { page, problems } = await open(`${server.url}entries.html`, async () => {}, 'body[data-result]');
  assert.deepEqual(JSON.parse(await page.$eval('body', (b) => b.dataset.result)),
    Array(4).fill('done Hello, World!\n'));
  assert.deepEqual(problems, []);
  await page.close();
});
