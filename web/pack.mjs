// Packs the module as an npm package (`npm pack`): zuv.js (the loader with the interface of
// api.js), zuv.browser.mjs (the same loader as an ES module for browsers), zuv.wasm, the
// TypeScript declarations and an ES module entry for node and browsers, with zuv's version; and
// the web component <zuv-playground> (zuv-playground.js, CodeMirror bundled in) with its runner,
// zuv-worker.js, the page's own.
//   node web/pack.mjs OUT MODULE_DIR    ->  OUT/zuv-VERSION.tgz
import { build } from 'esbuild';
import { execFileSync } from 'node:child_process';
import { copyFileSync, mkdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';

const [out, moduleDir] = process.argv.slice(2).map((p) => resolve(p));
if (!out || !moduleDir) {
  console.error('usage: node web/pack.mjs OUT MODULE_DIR');
  process.exit(2);
}
const web = dirname(fileURLToPath(import.meta.url));
const version = /project\(zuv VERSION ([0-9.]+)/.exec(readFileSync(join(web, '..', 'CMakeLists.txt'), 'utf8'))[1];

const stage = join(out, 'npm');
rmSync(stage, { recursive: true, force: true });
mkdirSync(stage, { recursive: true });
const manifest = JSON.parse(readFileSync(join(web, 'package', 'package.json'), 'utf8'));
manifest.version = version;
writeFileSync(join(stage, 'package.json'), JSON.stringify(manifest, null, 2) + '\n');
for (const f of ['zuv.mjs', 'zuv.d.ts', 'zuv-playground.d.ts']) copyFileSync(join(web, 'package', f), join(stage, f));
for (const f of ['zuv.js', 'zuv.wasm']) copyFileSync(join(moduleDir, f), join(stage, f));
copyFileSync(join(web, 'src', 'worker.js'), join(stage, 'zuv-worker.js'));

// The loader as an ES module: its factory exported, with zuv.wasm found beside this file
// (an ES module has no currentScript to find it by).
writeFileSync(join(stage, 'zuv.browser.mjs'), `${readFileSync(join(moduleDir, 'zuv.js'), 'utf8')}
const createZuvHere = (options = {}) =>
  createZuv({ locateFile: (path) => new URL(path, import.meta.url).href, ...options });
export { createZuvHere as createZuv };
export default createZuvHere;
`);

await build({
  entryPoints: [join(web, 'src', 'component.js')],
  bundle: true,
  format: 'esm',
  minify: true,
  target: 'es2020',
  outfile: join(stage, 'zuv-playground.js'),
  loader: { '.def': 'text', '.css': 'text' },
  logLevel: 'warning',
});

execFileSync('npm', ['pack', '--quiet', '--pack-destination', out], { cwd: stage, stdio: ['ignore', 'ignore', 'inherit'] });
console.log(join(out, `zuv-${version}.tgz`));
