// What the page tests share: the server and browser, a page opened with its problems recorded
// (policy violations, page errors, console errors), and readers of the page's hooks.
//
// Environment: ZUV (the zuv command), WEB_BUILD (the built page), CHROMIUM (default
// /usr/bin/chromium).
import { after, before } from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { startServer } from './server.mjs';
import { launchBrowser } from './browser.mjs';

export const root = new URL('../..', import.meta.url).pathname;
export const zuvCommand = process.env.ZUV || join(root, 'build', 'zuv');
export const webBuild = process.env.WEB_BUILD || join(root, 'build-web');

export const env = { server: null, browser: null };
export const work = mkdtempSync(join(tmpdir(), 'zuv-page-test-'));

before(async () => {
  env.server = await startServer(webBuild);
  env.browser = await launchBrowser();
});
after(async () => {
  await env.browser?.close();
  await env.server?.close();
  rmSync(work, { recursive: true, force: true });
});

// The message line zuv prints for a program that fails.
export function zuvMessage(program, input = '') {
  const file = join(work, 'program.zuv');
  writeFileSync(file, program);
  const r = spawnSync(zuvCommand, [file], { cwd: work, input });
  assert.equal(r.status, 2);
  const stderr = r.stderr.toString();
  return stderr.slice(0, stderr.indexOf('\n\n'));
}

// What zuv writes for a program (bytes) and input (bytes).
export function zuvOutput(program, input) {
  const file = join(work, 'program.zuv');
  writeFileSync(file, program);
  const r = spawnSync(zuvCommand, [file], { cwd: work, input });
  assert.equal(r.status, 0);
  return r.stdout;
}

// A new page at url (default: the playground), with every Content-Security-Policy violation,
// page error and console error recorded in `problems`, once `ready` (a selector) is there.
export async function open(url = env.server.url, setUp = async () => {}, ready = 'body[data-ready]') {
  const page = await env.browser.browser.newPage();
  // Every wait of puppeteer's that names no time of its own only guards against a hang: on a
  // small, loaded machine the page and its worker may take seconds where they usually take
  // milliseconds.
  page.setDefaultTimeout(60000);
  const problems = [];
  page.on('pageerror', (e) => problems.push(`page error: ${e.message}`));
  page.on('console', (m) => m.type() === 'error' && problems.push(`console: ${m.text()}`));
  await page.evaluateOnNewDocument(() => {
    document.addEventListener('securitypolicyviolation', (e) => {
      window.__violations = (window.__violations || 0) + 1;
      console.error(`policy violation: ${e.violatedDirective}`);
    });
  });
  await setUp(page);
  await page.goto(url);
  await page.waitForSelector(ready, { timeout: 60000 });
  return { page, problems };
}

export const text = (page, id) => page.$eval(`#${id}`, (e) => e.textContent);
// The hex view, its line breaks as single spaces.
export const hexView = async (page) => (await text(page, 'output-hex')).replace(/\s+/g, ' ');

export async function finish(page, timeout = 60000) {
  await page.waitForFunction(() => /^(done|error|stopped)/.test(document.getElementById('status').textContent), {
    timeout,
  });
  return text(page, 'status');
}

export async function runProgram(page, program, input = '', format = 'text') {
  await page.evaluate((p) => window.zuvSetProgram(p), program);
  await page.select('#input-format', format);
  await page.$eval('#input', (e, v) => (e.value = v), input);
  await page.click('#run');
  return finish(page);
}

// The editor's text and its marked line and character, read from its shadow root.
export function editorState(page) {
  return page.$eval('#program', (host) => {
    const q = (s) => host.shadowRoot.querySelector(s);
    return {
      text: [...host.shadowRoot.querySelectorAll('.cm-line')].map((l) => l.textContent).join('\n'),
      errorLine: q('.cm-zuv-error-line')?.textContent ?? null,
      errorChar: q('.cm-zuv-error-char')?.textContent ?? null,
    };
  });
}

// axe-core's violations at WCAG 2.1 level A and AA on the page as it stands, the editor's
// shadow root included: [{ id, nodes: [selector and summary] }].
const axeSource = readFileSync(join(root, 'web', 'node_modules', 'axe-core', 'axe.min.js'), 'utf8');
export async function axeViolations(page) {
  // Evaluated by the browser's debugging protocol, which the page's policy does not govern.
  await page.evaluate(axeSource);
  return page.evaluate(async () => {
    const result = await window.axe.run(document, {
      runOnly: { type: 'tag', values: ['wcag2a', 'wcag2aa', 'wcag21a', 'wcag21aa'] },
    });
    return result.violations.map((v) => ({
      id: v.id, nodes: v.nodes.map((n) => `${n.target.join(' ')}: ${n.failureSummary.replace(/\s+/g, ' ')}`),
    }));
  });
}
