// The program as one script that a page opened from disk can load: the
// compiler's loader, preceded by the wasm, gzipped and in base64 (a third of
// the wasm's size, where the base64 of the wasm itself would be a third more
// than it). As soon as the script runs, the browser inflates the wasm
// (DecompressionStream) and compiles it, while the page goes on loading: the
// promise of the compiled module, which every run instantiates, is named after
// the script (porticoWasmModule for portico.js, porticoCalcWasmModule for
// portico-calc.js).
//
// With --program, the script only defines a function of that name which does
// all this and returns { create, wasm } (the loader's factory and the promise
// of the module): its text, which the page has once the script is loaded,
// starts a worker (a blob: URL), which a page opened from disk may start
// where it may not load a worker's script from a file.
//
//   node embed-wasm.mjs LOADER.js PROGRAM.wasm OUT.js [--program]
import { readFileSync, writeFileSync } from 'node:fs';
import { basename } from 'node:path';
import { gzipSync } from 'node:zlib';

const [loader, wasm, out, mode] = process.argv.slice(2);
const packed = gzipSync(readFileSync(wasm), { level: 9 }).toString('base64');
const name = basename(out, '.js').replace(/-(.)/g, (_, c) => c.toUpperCase());
const prepare = `var ${name}WasmModule = (function () {
  // A plain loop: Uint8Array.from with a function per byte takes ten times as long.
  var text = atob("${packed}");
  var packed = new Uint8Array(text.length);
  for (var i = 0; i < text.length; ++i) packed[i] = text.charCodeAt(i);
  var stream = new Blob([packed]).stream().pipeThrough(new DecompressionStream('gzip'));
  return new Response(stream).arrayBuffer().then(function (bytes) { return WebAssembly.compile(bytes); });
})();
`;
const program = prepare + readFileSync(loader, 'utf8');
if (mode === '--program') {
  const factory = `create${name.charAt(0).toUpperCase()}${name.slice(1)}`;
  writeFileSync(out, `function ${name}Program() {\n${program}\nreturn { create: ${factory}, wasm: ${name}WasmModule };\n}\n`);
} else {
  writeFileSync(out, program);
}
