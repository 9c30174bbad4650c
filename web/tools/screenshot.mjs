// The README's picture of the playground: the hello example after a run, in headless chromium.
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
  await page.setViewport({ width: 1100, height: 620 });
  await page.goto(server.url);
  await page.waitForSelector('body[data-ready]');
  await page.select('#examples', 'hello');
  await page.click('#run');
  await page.waitForFunction(() => /^done/.test(document.getElementById('status').textContent));
  await page.screenshot({ path: out });
} finally {
  await browser.close();
  await server.close();
}
