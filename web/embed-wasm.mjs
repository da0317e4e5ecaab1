// The program as one script that a page opened from disk can load: the
// compiler's loader, preceded by the wasm, gzipped and in base64 (a third of
// the wasm's size, where the base64 of the wasm itself would be a third more
// than it). The page inflates it with the browser's DecompressionStream and
// hands it to the loader as wasmBinary.
//
//   node embed-wasm.mjs LOADER.js PROGRAM.wasm OUT.js
import { readFileSync, writeFileSync } from 'node:fs';
import { gzipSync } from 'node:zlib';

const [loader, wasm, out] = process.argv.slice(2);
const packed = gzipSync(readFileSync(wasm), { level: 9 }).toString('base64');
writeFileSync(out, `var porticoWasmGzip = "${packed}";\n${readFileSync(loader, 'utf8')}`);
