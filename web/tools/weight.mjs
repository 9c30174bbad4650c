// The page's weight and start, in headless chromium: the bytes the server sends on a first load
// (a new browser profile) and on a repeated one (the same profile, the page opened again), and
// the time from the start of the navigation until the page is ready and until its first run
// (Run pressed as soon as the page is ready, the example shown at the start) has ended.
//   node web/tools/weight.mjs [WEB_BUILD [ROUNDS]]   (defaults: build-web, 5)
// The server answers as common static servers do (Last-Modified and 304), so that the browser's
// own cache works as it would on a real site. Each round is a new browser; medians are printed.
import { join, resolve } from 'node:path';
import { startServer } from '../test/server.mjs';
import { launchBrowser } from '../test/browser.mjs';

const root = new URL('../..', import.meta.url).pathname;
const [webBuild = join(root, 'build-web'), roundsText = '5'] = process.argv.slice(2);
const rounds = Number(roundsText);
const server = await startServer(resolve(webBuild), { validators: true });

// Waits until the server has had no request for a second (a service worker fetches its cache
// after the page is ready), at most 30 s.
async function quiet() {
  let seen = -1;
  for (let i = 0; i < 30 && seen !== server.sent.requests; ++i) {
    seen = server.sent.requests;
    await new Promise((r) => setTimeout(r, 1000));
  }
}

// Opens the page with Run pressed as soon as it is ready; the times in ms and the bytes sent.
async function load(page) {
  const before = { ...server.sent };
  await page.goto(server.url);
  await page.waitForFunction(() => window.__firstRun !== undefined, { timeout: 120000 });
  const times = await page.evaluate(() => ({ ready: window.__ready, firstRun: window.__firstRun }));
  await quiet();
  return { ...times, bytes: server.sent.bytes - before.bytes, requests: server.sent.requests - before.requests };
}

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const results = { first: [], repeated: [] };
try {
  for (let i = 0; i < rounds; ++i) {
    const browser = await launchBrowser();
    try {
      const page = await browser.browser.newPage();
      await page.evaluateOnNewDocument(() => {
        new MutationObserver((_, observer) => {
          const status = document.getElementById('status');
          if (window.__ready === undefined && document.body?.dataset.ready) {
            window.__ready = performance.now();
            document.getElementById('run').click();
          }
          if (window.__ready !== undefined && status && /^(done|error)/.test(status.textContent)) {
            window.__firstRun = performance.now();
            observer.disconnect();
          }
        }).observe(document, { subtree: true, childList: true, attributes: true, characterData: true });
      });
      results.first.push(await load(page));
      results.repeated.push(await load(page));
    } finally {
      await browser.close();
    }
  }
} finally {
  await server.close();
}
for (const [name, runs] of Object.entries(results)) {
  const kib = (b) => `${(b / 1024).toFixed(1)} KiB`;
  console.log(`${name} load: ${kib(median(runs.map((r) => r.bytes)))} in ${median(runs.map((r) => r.requests))} ` +
    `requests; ready after ${median(runs.map((r) => r.ready)).toFixed(0)} ms, first run done after ` +
    `${median(runs.map((r) => r.firstRun)).toFixed(0)} ms (medians of ${runs.length})`);
}
