// Builds the playground into a folder that any static web server can serve:
//   node web/build.mjs OUT MODULE_DIR
// OUT gets index.html, the style sheets, page.js and its chunks (the page and CodeMirror as ES
// modules, bundled by esbuild; the vim key map in chunks of its own, fetched only when chosen),
// worker.js, zuv.js and zuv.wasm from MODULE_DIR (the emscripten build), the web app manifest,
// and sw.js, the service worker, with the digest of every file the page needs.
import { build } from 'esbuild';
import { createHash } from 'node:crypto';
import { copyFileSync, existsSync, mkdirSync, readdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { basename, dirname, join, relative, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';

const [out, moduleDir] = process.argv.slice(2).map((p) => resolve(p));
if (!out || !moduleDir) {
  console.error('usage: node web/build.mjs OUT MODULE_DIR');
  process.exit(2);
}
const web = dirname(fileURLToPath(import.meta.url));
const examplesDir = join(web, '..', 'examples');

// A line of description for each example: "NAME: what it does" in examples/descriptions.txt.
function descriptions() {
  const about = new Map();
  for (const line of readFileSync(join(examplesDir, 'descriptions.txt'), 'utf8').split('\n')) {
    const m = /^([^:\s]+):\s*(.*\S)\s*$/.exec(line);
    if (m) about.set(m[1], m[2]);
  }
  return about;
}

// The examples, hello first, then the Nib sources of examples/nib (named nib/NAME, with their
// input), as the module 'zuv:examples': [{ name, about, text, language, input? }].
function examples() {
  const about = descriptions();
  const names = readdirSync(examplesDir).filter((f) => f.endsWith('.zuv')).sort();
  names.sort((a, b) => (b === 'hello.zuv') - (a === 'hello.zuv'));
  const example = (name, file, language) => {
    if (!about.has(name)) console.warn(`examples/descriptions.txt has no line for ${name}`);
    return { name, about: about.get(name) || '', text: readFileSync(file, 'utf8'), language };
  };
  const zuv = names.map((f) => example(f.replace(/\.zuv$/, ''), join(examplesDir, f), 'zuv'));
  const nibDir = join(examplesDir, 'nib');
  const nib = readdirSync(nibDir).filter((f) => f.endsWith('.nib')).sort().map((f) => {
    const e = example(`nib/${f.replace(/\.nib$/, '')}`, join(nibDir, f), 'nib');
    const input = join(nibDir, f.replace(/\.nib$/, '.in'));
    if (existsSync(input)) e.input = readFileSync(input, 'utf8');
    return e;
  });
  return [...zuv, ...nib];
}

const examplesPlugin = {
  name: 'zuv-examples',
  setup(b) {
    b.onResolve({ filter: /^zuv:examples$/ }, () => ({ path: 'examples', namespace: 'zuv' }));
    b.onLoad({ filter: /.*/, namespace: 'zuv' }, () => ({
      contents: JSON.stringify(examples()),
      loader: 'json',
      watchFiles: [examplesDir, join(examplesDir, 'nib')].flatMap((d) => readdirSync(d).map((f) => join(d, f))),
    }));
  },
};

mkdirSync(out, { recursive: true });
for (const f of readdirSync(out)) if (/^chunk-.*\.js$/.test(f)) rmSync(join(out, f));
const bundle = await build({
  entryPoints: [join(web, 'src', 'page.js')],
  bundle: true,
  format: 'esm',
  splitting: true,
  chunkNames: 'chunk-[hash]',
  minify: true,
  target: 'es2020',
  outdir: out,
  metafile: true,
  plugins: [examplesPlugin],
  loader: { '.def': 'text' },  // keywords.def, the list of the keywords
  logLevel: 'warning',
});
const copied = [
  [join(web, 'index.html'), 'index.html'],
  [join(web, 'style.css'), 'style.css'],
  [join(web, 'editor.css'), 'editor.css'],
  [join(web, 'favicon.svg'), 'favicon.svg'],
  [join(web, 'manifest.webmanifest'), 'manifest.webmanifest'],
  [join(web, 'src', 'worker.js'), 'worker.js'],
  [join(moduleDir, 'zuv.js'), 'zuv.js'],
  [join(moduleDir, 'zuv.wasm'), 'zuv.wasm'],
];
for (const [from, name] of copied) copyFileSync(from, join(out, name));

// What the page loads without being asked: page.js and the chunks it imports statically. The
// chunks reached only through import() (the vim key map) are cached when first fetched.
function staticOutputs(metafile) {
  const outputs = metafile.outputs;
  const name = (p) => relative(out, resolve(p));
  const seen = new Set();
  const visit = (path) => {
    if (seen.has(name(path))) return;
    seen.add(name(path));
    for (const i of outputs[path].imports) if (i.kind === 'import-statement' && outputs[i.path]) visit(i.path);
  };
  visit(Object.keys(outputs).find((p) => basename(p) === 'page.js'));
  return [...seen];
}

const digest = (data) => createHash('sha256').update(data).digest('hex');
const files = {};
for (const name of [...copied.map(([, n]) => n), ...staticOutputs(bundle.metafile)].sort()) {
  files[name] = digest(readFileSync(join(out, name)));
}
const version = digest(JSON.stringify(files)).slice(0, 16);
writeFileSync(join(out, 'sw.js'), `const version = '${version}';\nconst files = ${JSON.stringify(files, null, 1)};\n` +
  readFileSync(join(web, 'src', 'sw.js'), 'utf8'));
