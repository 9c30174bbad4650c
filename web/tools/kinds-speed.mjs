// Lines per second of the four kinds of compute-bound program (the texts of
// bench/kinds_bench.cc, through kinds.mjs) in a Web Worker in headless chromium, plain runs
// in slices as the playground's worker goes, with and without the WebAssembly tier, against
// the zuv command:
//   node web/tools/kinds-speed.mjs ZUV [WEB_BUILD] [--heat-map]   (ZUV: a zuv without the native
//   tier, for the interpreter's speed; WEB_BUILD defaults to build-web; KIND_PROGRAMS, the built
//   tests/kind_programs, defaults to build/tests/kind_programs)
// With --heat-map the runs are the playground's Run with its heat map on: a run for debugging
// (which can go back) that counts how often each line runs.
// Each side runs each program three times; the best run counts. The browser's time includes
// the tier's compilation (the run starts from the program's text).
import { spawnSync } from 'node:child_process';
import { copyFileSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { startServer } from '../test/server.mjs';
import { launchBrowser } from '../test/browser.mjs';
import { gateCounter, multiplier, pointerRing, sieve } from './kinds.mjs';

const root = new URL('../..', import.meta.url).pathname;
const heatMap = process.argv.includes('--heat-map');
const [zuvCommand, webBuild = join(root, 'build-web')] = process.argv
  .slice(2)
  .filter((a) => a !== '--heat-map')
  .map((p) => resolve(p));
if (!zuvCommand) throw new Error('usage: node web/tools/kinds-speed.mjs ZUV [WEB_BUILD]');
const runs = 3;
const kinds = [
  ['gate counter', gateCounter(27)],
  ['multiplier', multiplier(65536)],
  ['pointer ring', pointerRing(1024, 16)],
  ['pointer sieve', sieve(30000)],
];

const work = mkdtempSync(join(tmpdir(), 'zuv-kinds-speed-'));
const site = join(work, 'site');
spawnSync('mkdir', [site]);
for (const f of ['zuv.js', 'zuv.wasm']) copyFileSync(join(webBuild, f), join(site, f));
writeFileSync(join(site, 'index.html'), `<!doctype html><meta charset="utf-8">
<meta http-equiv="Content-Security-Policy" content="default-src 'none'; script-src 'self' 'wasm-unsafe-eval'; worker-src 'self'">
<title>speed</title>`);
// The worker: runs a program to its end in slices of about 20 ms, as the playground's does.
writeFileSync(join(site, 'speed.js'), `importScripts('zuv.js');
const ready = createZuv();
onmessage = async (e) => {
  const zuv = await ready;
  const { program, tier, heatMap } = e.data;
  const t0 = performance.now();
  const r = zuv.start(program, new Uint8Array(0), { tier, debug: heatMap, count: heatMap });
  let budget = 10000;
  while (r.status === 'running') {
    const s0 = performance.now();
    r.continue(budget);
    const spent = (performance.now() - s0) / 1000;
    budget = Math.max(1000, Math.min(budget * 4, Math.round(budget * (0.02 / Math.max(spent, 1e-4)))));
    r.takeOutput();
  }
  const seconds = (performance.now() - t0) / 1000;
  postMessage({ status: r.status, lines: r.linesExecuted(), tierLines: r.tierLines(), seconds });
  r.free();
};`);

const rows = [];
const server = await startServer(site);
const browser = await launchBrowser();
try {
  const page = await browser.browser.newPage();
  await page.goto(server.url);
  await page.evaluate(() => {
    window.speedWorker = new Worker('speed.js');
    window.measure = (program, tier, heatMap) => new Promise((ok) => {
      window.speedWorker.onmessage = (e) => ok(e.data);
      window.speedWorker.postMessage({ program: new TextEncoder().encode(program), tier, heatMap });
    });
  });
  for (const [name, text] of kinds) {
    const file = join(work, 'program.zuv');
    writeFileSync(file, text);
    let native = Infinity;
    for (let i = 0; i < runs; ++i) {
      const t0 = process.hrtime.bigint();
      const r = spawnSync(zuvCommand, [file], { cwd: work, stdio: ['ignore', 'ignore', 'inherit'] });
      if (r.status !== 0) throw new Error(`zuv exited with ${r.status}`);
      native = Math.min(native, Number(process.hrtime.bigint() - t0) / 1e9);
    }
    const best = {};
    let lines = 0, tierLines = 0;
    for (const tier of [true, false]) {
      best[tier] = Infinity;
      for (let i = 0; i < runs; ++i) {
        const r = await page.evaluate((p, t, h) => window.measure(p, t, h), text, tier, heatMap);
        if (r.status !== 'done') throw new Error(`${name}: ${r.status}`);
        lines = r.lines;
        if (tier) tierLines = r.tierLines;
        best[tier] = Math.min(best[tier], r.seconds);
      }
    }
    const rate = (s) => lines / s / 1e6;
    rows.push({ name, lines, tierShare: tierLines / lines, native: rate(native), tier: rate(best[true]), interp: rate(best[false]) });
  }
} finally {
  await browser.close();
  await server.close();
  rmSync(work, { recursive: true, force: true });
}
if (heatMap) console.log('Runs with the heat map on (debug: true, count: true).');
console.log('| kind | lines | in the tier | zuv (interpreter) | worker, tier | worker, interpreter | tier / zuv |');
console.log('|---|---:|---:|---:|---:|---:|---:|');
for (const r of rows) {
  console.log(`| ${r.name} | ${(r.lines / 1e6).toFixed(0)} M | ${(100 * r.tierShare).toFixed(0)}% | ${r.native.toFixed(0)} M/s | ` +
    `${r.tier.toFixed(0)} M/s | ${r.interp.toFixed(0)} M/s | ${(r.tier / r.native).toFixed(2)} |`);
}
