// The picture of the playground in the README and its guide: the array example paused at a
// breakpoint, with its state and heat map, in headless chromium.
//   node web/tools/screenshot.mjs [WEB_BUILD [OUT]]   (defaults: build-web, web/screenshot.png)
import { join, resolve } from 'node:path';
import { startServer } from '../test/server.mjs';
import { launchBrowser } from '../test/browser.mjs';

const root = new URL('../..', import.meta.url).pathname;
const [webBuild = join(root, 'build-web'), out = join(root, 'web', 'screenshot.png')] =
  process.argv.slice(2).map((p) => resolve(p));
const server = await startServer(webBuild);
const browser = await launchBrowser();
try {
  const page = await browser.browser.newPage();
  await page.setViewport({ width: 1280, height: 900 });
  await page.goto(server.url);
  await page.waitForSelector('body[data-ready]');
  await page.select('#examples', 'array');
  await page.waitForFunction(() => document.getElementById('program').shadowRoot.querySelector('.cm-zuv-hint'));
  await page.evaluate(() => window.zuvToggleBreakpoint('70'));
  await page.click('#run');
  await page.waitForFunction(() => /^paused/.test(document.getElementById('status').textContent));
  const first = await page.$eval('#status', (e) => e.textContent);
  await page.click('#continue');
  await page.waitForFunction((was) => document.getElementById('status').textContent.startsWith('paused') &&
    document.getElementById('status').textContent !== was, {}, first);
  await page.screenshot({ path: out });
} finally {
  await browser.close();
  await server.close();
}
