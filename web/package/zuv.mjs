// The module for `import`, in node and in a browser: createZuv as a named and as the default
// export. Node loads the CommonJS loader beside this file; a browser (or a module worker) loads
// zuv.browser.mjs, the same loader as an ES module that finds zuv.wasm beside itself.
const inNode = typeof process == 'object' && typeof process.versions == 'object' &&
  typeof process.versions.node == 'string';
const createZuv = inNode ? (await import('node:module')).createRequire(import.meta.url)('./zuv.js')
  : (await import('./zuv.browser.mjs')).createZuv;

export { createZuv };
export default createZuv;
