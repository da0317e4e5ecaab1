// Figures of the page, printed (no pass or fail): the size of every file it
// loads, raw and gzipped (and of the analysis, loaded after a run); the time
// from the page's start (navigation) to the program's first wait for an
// answer; and the time from a key in the terminal to its echo in the
// terminal's rows.
//
//   PORTICO_SITE_URL=http://127.0.0.1:PORT/ PORTICO_SITE_DIR=build-web/site node benchmark.mjs
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { gzipSync } from 'node:zlib';
import { launchChromium, openPortico } from './chromium.mjs';

const siteUrl = process.env.PORTICO_SITE_URL;
const siteDir = process.env.PORTICO_SITE_DIR;
const loads = 20;
const keys = 200;

const kb = (bytes) => `${(bytes / 1024).toFixed(1)} KB`.padStart(9);
const quantile = (values, q) => [...values].sort((a, b) => a - b)[Math.min(values.length - 1, Math.floor(values.length * q))];
const median = (values) => quantile(values, 0.5);
const ms = (value) => `${value.toFixed(2)} ms`;

// ---- Sizes: index.html and what it names.
const html = readFileSync(join(siteDir, 'index.html'), 'utf8');
const files = ['index.html', ...[...html.matchAll(/(?:src|href)="([^"#][^"]*)"/g)].map((m) => m[1])];
let raw = 0;
let gzipped = 0;
let rawOwn = 0;
let gzippedOwn = 0;
console.log('What the page loads          raw    gzipped');
for (const file of files) {
  const bytes = readFileSync(join(siteDir, file));
  const packed = gzipSync(bytes, { level: 9 }).length;
  console.log(`  ${file.padEnd(18)} ${kb(bytes.length)} ${kb(packed)}`);
  raw += bytes.length;
  gzipped += packed;
  if (!file.startsWith('xterm.')) {
    rawOwn += bytes.length;
    gzippedOwn += packed;
  }
}
console.log(`  ${'all'.padEnd(18)} ${kb(raw)} ${kb(gzipped)}`);
console.log(`  ${'all but xterm.js'.padEnd(18)} ${kb(rawOwn)} ${kb(gzippedOwn)}`);
const later = readFileSync(join(siteDir, 'portico-calc.js'));
console.log('Loaded once a run has completed');
console.log(`  ${'portico-calc.js'.padEnd(18)} ${kb(later.length)} ${kb(gzipSync(later, { level: 9 }).length)}`);

const browser = await launchChromium();
try {
  // ---- The first prompt, on fresh loads.
  const sinceStart = [];
  const sinceRun = [];
  for (let i = 0; i < loads; ++i) {
    const page = await openPortico(browser, siteUrl);
    const { firstPrompt, runStart } = await page.evaluate(() => window.portico.stats);
    sinceStart.push(firstPrompt);
    sinceRun.push(firstPrompt - runStart);
    await page.close();
  }
  console.log(`First prompt (${loads} loads, served from 127.0.0.1):`);
  console.log(`  from the page's start    median ${ms(median(sinceStart))}, min ${ms(Math.min(...sinceStart))}, max ${ms(Math.max(...sinceStart))}`);
  console.log(`  from the program's start median ${ms(median(sinceRun))}, min ${ms(Math.min(...sinceRun))}, max ${ms(Math.max(...sinceRun))}`);

  // ---- Key echo: one key at a time, each once the one before has been drawn.
  const page = await openPortico(browser, siteUrl);
  for (let i = 0; i < keys; ++i) {
    const before = await page.evaluate(() => window.portico.stats.echoes.length);
    await page.keyboard.press(i % 50 === 49 ? 'Escape' : 'KeyA');
    await page.waitForFunction((n) => window.portico.stats.echoes.length > n, {}, before);
  }
  const echoes = await page.evaluate(() => window.portico.stats.echoes);
  console.log(`Key echo (${echoes.length} keys, from the terminal's key to its echo in the rows):`);
  console.log(`  median ${ms(median(echoes))}, 90th percentile ${ms(quantile(echoes, 0.9))}, max ${ms(Math.max(...echoes))}`);
} finally {
  await browser.close();
}
