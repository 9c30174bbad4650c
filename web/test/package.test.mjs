// The npm package that `make web` packs: installed from its tarball into a scratch project, it
// runs a program in node with no options, as an ES module (named and default export) and as
// CommonJS, from another working folder; its TypeScript declarations type-check a program
// that uses them, and declare every method of a run; the web component's type-check a page's
// script.
//
// Environment: WEB_BUILD (the folder with zuv-VERSION.tgz).
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { copyFileSync, mkdtempSync, readFileSync, readdirSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

const root = new URL('../..', import.meta.url).pathname;
const webBuild = process.env.WEB_BUILD || join(root, 'build-web');
const tarball = readdirSync(webBuild).find((f) => /^zuv-[0-9.]+\.tgz$/.test(f));
const hello = readFileSync(join(root, 'examples', 'hello.zuv'));

const project = mkdtempSync(join(tmpdir(), 'zuv-package-test-'));
process.on('exit', () => rmSync(project, { recursive: true, force: true }));
const elsewhere = mkdtempSync(join(tmpdir(), 'zuv-package-cwd-'));
process.on('exit', () => rmSync(elsewhere, { recursive: true, force: true }));

test('the tarball installs with npm', () => {
  assert.ok(tarball, `no zuv-VERSION.tgz in ${webBuild}`);
  copyFileSync(join(webBuild, tarball), join(project, tarball));
  writeFileSync(join(project, 'package.json'), JSON.stringify({ name: 'scratch', private: true }));
  writeFileSync(join(project, 'hello.zuv'), hello);
  execFileSync('npm', ['install', '--no-audit', '--no-fund', '--offline', `./${tarball}`],
    { cwd: project, stdio: ['ignore', 'ignore', 'inherit'] });
});

// Runs a script of the scratch project from another folder; its standard output.
function node(name, text) {
  writeFileSync(join(project, name), text);
  return execFileSync('node', [join(project, name)], { cwd: elsewhere, encoding: 'utf8' });
}

const runHello = `
  const zuv = await createZuv();
  const r = zuv.run(readFileSync(new URL('hello.zuv', import.meta.url)), new Uint8Array(0), 0);
  process.stdout.write(r.status + ' ' + new TextDecoder().decode(r.output));`;

test('an ES module imports createZuv by name and as the default export', () => {
  const out = node('esm.mjs', `
    import { readFileSync } from 'node:fs';
    import { createZuv } from 'zuv';
    import createDefault from 'zuv';
    if (createDefault !== createZuv) throw new Error('the default export is not createZuv');
    ${runHello}`);
  assert.equal(out, 'done Hello, World!\n');
});

test('CommonJS requires it', () => {
  const out = node('cjs.cjs', `
    const { readFileSync } = require('node:fs');
    const createZuv = require('zuv');
    (async () => { ${runHello.replace("new URL('hello.zuv', import.meta.url)", "__dirname + '/hello.zuv'")} })();`);
  assert.equal(out, 'done Hello, World!\n');
});

test('the declarations type-check a program, and declare every method of a run', () => {
  writeFileSync(join(project, 'check.ts'), `
    import { createZuv, type Zuv, type ZuvResult, type ZuvRun } from 'zuv';
    async function main(): Promise<string> {
      const zuv: Zuv = await createZuv();
      const r: ZuvResult = zuv.run(new Uint8Array(0));
      const run: ZuvRun = zuv.start(new Uint8Array(0), new Uint8Array(0));
      while (run.continue(1000) === 'running') run.takeOutput();
      const f = run.failure();
      run.free();
      // @ts-expect-error: a status is one of three words
      const wrong: ZuvResult['status'] = 'finished';
      return r.status + (f ? f.message + f.kind + f.line : '') + wrong;
    }
    main();`);
  writeFileSync(join(project, 'tsconfig.json'), JSON.stringify({
    compilerOptions: { strict: true, noEmit: true, module: 'nodenext', moduleResolution: 'nodenext', target: 'es2022', types: [] },
    files: ['check.ts'],
  }));
  execFileSync(join(root, 'web', 'node_modules', '.bin', 'tsc'), ['-p', project], { stdio: 'inherit' });

  const methods = JSON.parse(node('methods.mjs', `
    import { createZuv } from 'zuv';
    const run = (await createZuv()).start(new Uint8Array(0), new Uint8Array(0));
    console.log(JSON.stringify(Object.getOwnPropertyNames(Object.getPrototypeOf(run)).filter((m) => m !== 'constructor')));
    run.free();`));
  const declarations = readFileSync(join(project, 'node_modules', 'zuv', 'zuv.d.ts'), 'utf8');
  const runInterface = declarations.slice(declarations.indexOf('export interface ZuvRun'));
  const declared = runInterface.slice(0, runInterface.indexOf('\n}'));
  for (const m of methods) assert.match(declared, new RegExp(`\\n  ${m}\\(`), `ZuvRun.${m} is not declared`);
});

test('the web component\'s declarations type-check a page\'s script', () => {
  writeFileSync(join(project, 'page.ts'), `
    import { ZuvPlayground, type ZuvEndDetail } from 'zuv/zuv-playground.js';
    const e: ZuvPlayground = document.createElement('zuv-playground');
    e.program = 'LINE NUMBER ZERO CODE PRINT ONE';
    e.addEventListener('zuv-end', (ev) => {
      const d: ZuvEndDetail = ev.detail;
      console.log(d.status, d.output.length, d.message ?? '');
    });
    e.run();
    // @ts-expect-error: a program is text
    e.program = 5;`);
  writeFileSync(join(project, 'tsconfig.page.json'), JSON.stringify({
    compilerOptions: { strict: true, noEmit: true, module: 'nodenext', moduleResolution: 'nodenext', target: 'es2022',
      lib: ['es2022', 'dom'], types: [] },
    files: ['page.ts'],
  }));
  execFileSync(join(root, 'web', 'node_modules', '.bin', 'tsc'), ['-p', join(project, 'tsconfig.page.json')],
    { stdio: 'inherit' });
});
