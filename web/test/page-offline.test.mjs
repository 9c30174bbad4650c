// The page offline, in headless chromium: after a first load its service worker serves every
// file, so that with the server gone the page loads again, runs and debugs a program and opens
// a shared link; a new version of the site installs beside the one in use, the page says so,
// and Reload brings it in. The site is a copy of the build on a server of its own (an origin of
// its own, so its service worker serves no other test).
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { cpSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { startServer } from './server.mjs';
import { env, finish, open, text, webBuild } from './pages.mjs';

const site = mkdtempSync(join(tmpdir(), 'zuv-offline-test-'));
process.on('exit', () => rmSync(site, { recursive: true, force: true }));
for (const f of ['index.html', 'style.css', 'editor.css', 'favicon.svg', 'manifest.webmanifest', 'page.js', 'sw.js',
  'worker.js', 'zuv.js', 'zuv.wasm']) cpSync(join(webBuild, f), join(site, f));
for (const f of Object.keys(JSON.parse(/const files = (\{[^}]*\});/.exec(readFileSync(join(webBuild, 'sw.js'), 'utf8'))[1]))) {
  cpSync(join(webBuild, f), join(site, f));
}

// Until the service worker controls the page and has this version's cache.
const controlled = (page) => page.waitForFunction(async () => navigator.serviceWorker.controller !== null &&
  (await caches.keys()).some((k) => k.startsWith('zuv-')), { timeout: 60000 });

test('with the network cut, the page loads, runs, debugs and opens a shared link', async () => {
  let server = await startServer(site);
  const { url } = server;
  const port = Number(new URL(url).port);
  const first = await open(url);
  await controlled(first.page);
  // A link made while online, opened once offline.
  await first.page.evaluate(() => window.zuvSetProgram('LINE NUMBER ZERO CODE PRINT ONE GOTO ONE\n' +
    'LINE NUMBER ONE CODE PRINT ZERO'));
  await first.page.click('#share');
  await first.page.waitForFunction(() => document.getElementById('share-link').value.includes('#z='));
  const link = await first.page.$eval('#share-link', (e) => e.value);
  await first.page.close();

  await server.close();
  const { page, problems } = await open(url);
  await page.click('#run');
  assert.match(await finish(page), /^done: 112 lines/);
  assert.equal(await text(page, 'output'), 'Hello, World!\n');
  await page.click('#step-back');
  await page.waitForFunction(() => document.getElementById('status').textContent.startsWith('paused'));
  await page.goto(link);
  await page.waitForSelector('body[data-ready]');
  await page.click('#run');
  assert.match(await finish(page), /^done: 2 lines/);
  assert.equal((await text(page, 'output-hex')).trim(), '80');
  assert.deepEqual(problems, []);
  await page.close();

  // A new version: the page says it is ready, and Reload takes it in.
  const sw = readFileSync(join(site, 'sw.js'), 'utf8');
  writeFileSync(join(site, 'sw.js'), sw.replace(/^const version = '([0-9a-f]+)';/, "const version = '$1-next';"));
  server = await startServer(site, { port });
  try {
    const again = await open(url);
    await again.page.evaluate(() => navigator.serviceWorker.getRegistration().then((r) => r.update()));
    await again.page.waitForSelector('#update:not([hidden])', { timeout: 60000 });
    await Promise.all([again.page.waitForNavigation(), again.page.click('#update-reload')]);
    await again.page.waitForSelector('body[data-ready]');
    assert.equal(await again.page.$eval('#update', (e) => e.hidden), true);
    await again.page.waitForFunction(async () => {
      const keys = (await caches.keys()).filter((k) => k.startsWith('zuv-'));
      return keys.length === 1 && keys[0].endsWith('-next');
    }, { timeout: 60000 });
    assert.deepEqual(again.problems, []);
    await again.page.close();
  } finally {
    await server.close();
  }
});

test('the page can be installed: its manifest loads under its policy', async () => {
  const { page, problems } = await open(env.server.url);
  // The browser's own reading of the manifest, as for installing: refused if the policy does not
  // let it in.
  const client = await page.createCDPSession();
  const { errors, data } = await client.send('Page.getAppManifest');
  assert.deepEqual(errors, []);
  const manifest = JSON.parse(data);
  assert.equal(manifest.start_url, './');
  assert.equal(manifest.display, 'standalone');
  const icon = await page.evaluate(async (src) => (await fetch(src)).status, manifest.icons[0].src);
  assert.equal(icon, 200);
  assert.deepEqual(problems, []);
  await page.close();
});
