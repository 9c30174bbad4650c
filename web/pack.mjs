// Packs the module as an npm package (`npm pack`): zuv.js (the loader with the interface of
// api.js), zuv.wasm, the TypeScript declarations and an ES module entry, with zuv's version.
//   node web/pack.mjs OUT MODULE_DIR    ->  OUT/zuv-VERSION.tgz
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
for (const f of ['zuv.mjs', 'zuv.d.ts']) copyFileSync(join(web, 'package', f), join(stage, f));
for (const f of ['zuv.js', 'zuv.wasm']) copyFileSync(join(moduleDir, f), join(stage, f));
execFileSync('npm', ['pack', '--quiet', '--pack-destination', out], { cwd: stage, stdio: ['ignore', 'ignore', 'inherit'] });
console.log(join(out, `zuv-${version}.tgz`));
