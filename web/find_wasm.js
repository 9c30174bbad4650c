// Runs first inside the module's factory. In node, the loader would fetch zuv.wasm by its file
// path, which node's fetch does not take: read the file beside zuv.js instead (or where the
// caller's locateFile says), unless the caller handed in the bytes or its own instantiation.
if (typeof process == 'object' && typeof process.versions == 'object' && typeof process.versions.node == 'string' &&
    !Module['wasmBinary'] && !Module['instantiateWasm']) {
  var zuvWasmPath = Module['locateFile'] ? Module['locateFile']('zuv.wasm', __dirname + '/')
                                         : require('path').join(__dirname, 'zuv.wasm');
  Module['wasmBinary'] = require('fs').readFileSync(zuvWasmPath);
}
