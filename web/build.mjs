// Builds the playground into a folder that any static web server can serve:
//   node web/build.mjs OUT MODULE_DIR
// OUT gets index.html, style.css, page.js (the page and CodeMirror, bundled by esbuild),
// worker.js, and zuv.js and zuv.wasm from MODULE_DIR (the emscripten build).
import { build } from 'esbuild';
import { copyFileSync, mkdirSync, readdirSync, readFileSync } from 'node:fs';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';

const [out, moduleDir] = process.argv.slice(2).map((p) => resolve(p));
if (!out || !moduleDir) {
  console.error('usage: node web/build.mjs OUT MODULE_DIR');
  process.exit(2);
}
const web = dirname(fileURLToPath(import.meta.url));
const examplesDir = join(web, '..', 'examples');

// The examples, hello first, as the module 'zuv:examples': [{ name, text }].
function examples() {
  const names = readdirSync(examplesDir).filter((f) => f.endsWith('.zuv')).sort();
  names.sort((a, b) => (b === 'hello.zuv') - (a === 'hello.zuv'));
  return names.map((f) => ({ name: f.replace(/\.zuv$/, ''), text: readFileSync(join(examplesDir, f), 'utf8') }));
}

const examplesPlugin = {
  name: 'zuv-examples',
  setup(b) {
    b.onResolve({ filter: /^zuv:examples$/ }, () => ({ path: 'examples', namespace: 'zuv' }));
    b.onLoad({ filter: /.*/, namespace: 'zuv' }, () => ({
      contents: JSON.stringify(examples()),
      loader: 'json',
      watchFiles: readdirSync(examplesDir).map((f) => join(examplesDir, f)),
    }));
  },
};

mkdirSync(out, { recursive: true });
await build({
  entryPoints: [join(web, 'src', 'page.js')],
  bundle: true,
  format: 'iife',
  minify: true,
  target: 'es2020',
  outfile: join(out, 'page.js'),
  plugins: [examplesPlugin],
  loader: { '.def': 'text' },  // keywords.def, the list of the keywords
  logLevel: 'warning',
});
for (const [from, name] of [
  [join(web, 'index.html'), 'index.html'],
  [join(web, 'style.css'), 'style.css'],
  [join(web, 'editor.css'), 'editor.css'],
  [join(web, 'favicon.svg'), 'favicon.svg'],
  [join(web, 'src', 'worker.js'), 'worker.js'],
  [join(moduleDir, 'zuv.js'), 'zuv.js'],
  [join(moduleDir, 'zuv.wasm'), 'zuv.wasm'],
]) {
  copyFileSync(from, join(out, name));
}
