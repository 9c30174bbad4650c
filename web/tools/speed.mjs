// Lines per second of a long compute-bound run through the playground's own Run, in headless
// chromium, against the zuv command on the same machine:
//   node web/tools/speed.mjs [--no-heat-map] [BUILD [WEB_BUILD [PROGRAM]]]
//   (defaults: build, build-web, examples/counter.zuv)
// The page's Run counts lines for its heat map unless --no-heat-map unticks it. Each side runs
// the program four times; the best run counts (the first warms the engine).
import { spawnSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { startServer } from '../test/server.mjs';
import { launchBrowser } from '../test/browser.mjs';

const root = new URL('../..', import.meta.url).pathname;
const heatMap = !process.argv.includes('--no-heat-map');
const [build = join(root, 'build'), webBuild = join(root, 'build-web'), program = join(root, 'examples', 'counter.zuv')] =
  process.argv
    .slice(2)
    .filter((a) => a !== '--no-heat-map')
    .map((p) => resolve(p));
const runs = 4;

const work = mkdtempSync(join(tmpdir(), 'zuv-speed-'));
let nativeBest = Infinity;
for (let i = 0; i < runs; ++i) {
  const t0 = process.hrtime.bigint();
  const r = spawnSync(join(build, 'zuv'), [program], { cwd: work, stdio: ['ignore', 'ignore', 'inherit'] });
  const seconds = Number(process.hrtime.bigint() - t0) / 1e9;
  if (r.status !== 0) throw new Error(`zuv exited with ${r.status}`);
  nativeBest = Math.min(nativeBest, seconds);
}
rmSync(work, { recursive: true, force: true });

const server = await startServer(webBuild);
const browser = await launchBrowser();
let lines = 0;
let browserBest = Infinity;
try {
  const page = await browser.browser.newPage();
  await page.goto(server.url);
  await page.waitForSelector('body[data-ready]');
  await page.evaluate((p) => window.zuvSetProgram(p), readFileSync(program, 'utf8'));
  await page.$eval('#heat-map', (e, on) => { e.checked = on; }, heatMap);
  for (let i = 0; i < runs; ++i) {
    await page.click('#run');
    await page.waitForFunction(() => /^(done|error|stopped)/.test(document.getElementById('status').textContent), {
      timeout: 120000,
    });
    const status = await page.$eval('#status', (e) => e.textContent);
    const m = status.match(/^done: ([\d,]+) lines in ([\d.]+) s/);
    if (!m) throw new Error(`the run did not end normally: ${status}`);
    lines = Number(m[1].replace(/,/g, ''));
    browserBest = Math.min(browserBest, Number(m[2]));
  }
} finally {
  await browser.close();
  await server.close();
}
const rate = (s) => Math.round(lines / s).toLocaleString('en-US');
console.log(`${program}: ${lines.toLocaleString('en-US')} lines, heat map ${heatMap ? 'on' : 'off'}`);
console.log(`zuv:              ${nativeBest.toFixed(3)} s, ${rate(nativeBest)} lines/s (the whole process)`);
console.log(`chromium worker:  ${browserBest.toFixed(3)} s, ${rate(browserBest)} lines/s`);
console.log(`ratio:            ${(nativeBest / browserBest).toFixed(2)} of native`);
