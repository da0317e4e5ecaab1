// Figures of the page, printed (no pass or fail):
//   - the size of every file it loads before the first prompt, raw and
//     gzipped, and of what it loads after it;
//   - the first prompt: the time from the page's start (navigation) to the
//     program's first wait for an answer, beside a bare page of the same
//     server that loads xterm.js, opens an 80 x 25 terminal and writes one
//     line (loads interleaved, so that the machine's speed cancels out);
//   - the key echo: from a key in the terminal to its echo in its rows;
//   - the largest frame (150 bays, 216 floors): from its last answer to its
//     picture shown and to its analysis shown, the main thread's longest task
//     meanwhile, and the memory of the tab (the renderer process, which holds
//     the workers too): at the first prompt, at its peak, after the run, the
//     JavaScript heap of each of its workers (with the browser objects and the
//     array buffers it holds), at the next run's first prompt
//     and once the pages that the engine keeps of the ended workers' heaps
//     have gone back to the system, and after a second run and a garbage
//     collection.
//
//   PORTICO_SITE_URL=http://127.0.0.1:PORT/ PORTICO_SITE_DIR=build-web/site node benchmark.mjs
import { execFileSync, spawn } from 'node:child_process';
import { copyFileSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { gzipSync } from 'node:zlib';
import { launchChromium, openPortico } from './chromium.mjs';

const siteUrl = process.env.PORTICO_SITE_URL;
const siteDir = process.env.PORTICO_SITE_DIR;
const loads = 10;
const keys = 200;

const kb = (bytes) => `${(bytes / 1024).toFixed(1)} KB`.padStart(9);
const quantile = (values, q) => [...values].sort((a, b) => a - b)[Math.min(values.length - 1, Math.floor(values.length * q))];
const median = (values) => quantile(values, 0.5);
const ms = (value) => `${value.toFixed(1)} ms`;
const mb = (value) => `${value.toFixed(0)} MB`;
const gz = (file) => gzipSync(readFileSync(join(siteDir, file)), { level: 9 }).length;

// ---- Sizes: index.html and what it names; then what the page loads later.
const html = readFileSync(join(siteDir, 'index.html'), 'utf8');
const files = ['index.html', ...[...html.matchAll(/(?:src|href)="([^"#][^"]*)"/g)].map((m) => m[1])];
let raw = 0;
let gzipped = 0;
let rawOwn = 0;
let gzippedOwn = 0;
console.log('What the page loads before the first prompt   raw    gzipped');
for (const file of files) {
  const bytes = readFileSync(join(siteDir, file)).length;
  const packed = gz(file);
  console.log(`  ${file.padEnd(18)}                     ${kb(bytes)} ${kb(packed)}`);
  raw += bytes;
  gzipped += packed;
  if (!file.startsWith('xterm.')) {
    rawOwn += bytes;
    gzippedOwn += packed;
  }
}
console.log(`  ${'all'.padEnd(18)}                     ${kb(raw)} ${kb(gzipped)}`);
console.log(`  ${'all but xterm.js'.padEnd(18)}                     ${kb(rawOwn)} ${kb(gzippedOwn)}`);
console.log('Loaded once the first prompt is up (the workers)');
for (const file of ['worker.js', 'portico-calc.js']) {
  console.log(`  ${file.padEnd(18)}                     ${kb(readFileSync(join(siteDir, file)).length)} ${kb(gz(file))}`);
}

// ---- The bare page: xterm.js, an 80 x 25 terminal, one line; served by the
// same server from a folder of its own.
const bareDir = mkdtempSync(join(tmpdir(), 'portico-bare-'));
copyFileSync(join(siteDir, 'xterm.js'), join(bareDir, 'xterm.js'));
copyFileSync(join(siteDir, 'xterm.css'), join(bareDir, 'xterm.css'));
writeFileSync(join(bareDir, 'index.html'), `<!doctype html>
<html lang="es"><head><meta charset="utf-8"><link rel="stylesheet" href="xterm.css">
<script src="xterm.js" defer></script><script src="bare.js" defer></script></head>
<body><div id="terminal"></div></body></html>
`);
writeFileSync(join(bareDir, 'bare.js'), `const terminal = new Terminal({ cols: 80, rows: 25 });
terminal.open(document.getElementById('terminal'));
terminal.write('T\\u00edtulo general = ', () => { window.written = performance.now(); });
`);
const server = spawn(process.execPath, [join(dirname(fileURLToPath(import.meta.url)), 'serve.mjs'), bareDir],
  { stdio: ['ignore', 'pipe', 'inherit'] });
const barePort = await new Promise((resolve) => server.stdout.once('data', (data) => resolve(Number(String(data).trim()))));
const bareUrl = `http://127.0.0.1:${barePort}/`;

// The memory of the tab: the resident size of the browser's renderer
// processes (the largest is the tab's), in MB.
function tabMemory(browser) {
  const root = browser.process().pid;
  const table = execFileSync('ps', ['-eo', 'pid,ppid,rss,args'], { encoding: 'utf8' }).trim().split('\n').slice(1)
    .map((line) => line.trim().split(/\s+/)).map(([pid, ppid, rss, ...args]) => ({ pid: Number(pid), ppid: Number(ppid), rss: Number(rss), args: args.join(' ') }));
  const ours = new Set([root]);
  for (let grew = true; grew;) {
    grew = false;
    for (const p of table) if (!ours.has(p.pid) && ours.has(p.ppid)) { ours.add(p.pid); grew = true; }
  }
  const renderers = table.filter((p) => ours.has(p.pid) && p.args.includes('--type=renderer'));
  return Math.max(0, ...renderers.map((p) => p.rss / 1024));
}

const largest = ['PORTICO MAYOR', '216', '150', '1', '2100000', '3', ...Array(215).fill('0'), '5', ...Array(149).fill('0'), '2', '1.5'];

const browser = await launchChromium();
try {
  // ---- The first prompt, on fresh loads, the bare page's beside it.
  const page0 = [];
  const bare0 = [];
  const sinceRun = [];
  for (let i = 0; i < loads; ++i) {
    const bare = await browser.newPage();
    await bare.goto(bareUrl);
    await bare.waitForFunction(() => window.written > 0);
    bare0.push(await bare.evaluate(() => window.written));
    await bare.close();
    const page = await openPortico(browser, siteUrl);
    const { firstPrompt, runStart } = await page.evaluate(() => window.portico.stats);
    page0.push(firstPrompt);
    sinceRun.push(firstPrompt - runStart);
    await page.close();
  }
  console.log(`First prompt (${loads} loads of each, interleaved, served from 127.0.0.1):`);
  console.log(`  the page, from its start       median ${ms(median(page0))}, min ${ms(Math.min(...page0))}, max ${ms(Math.max(...page0))}`);
  console.log(`  the bare page's line           median ${ms(median(bare0))}, min ${ms(Math.min(...bare0))}, max ${ms(Math.max(...bare0))}`);
  console.log(`  ratio of the medians           ${(median(page0) / median(bare0)).toFixed(2)}`);
  console.log(`  the page, from the program's start median ${ms(median(sinceRun))}`);

  // ---- Key echo: one key at a time, each once the one before has been drawn.
  {
    const page = await openPortico(browser, siteUrl);
    for (let i = 0; i < keys; ++i) {
      const before = await page.evaluate(() => window.portico.stats.echoes.length);
      await page.keyboard.press(i % 50 === 49 ? 'Escape' : 'KeyA');
      await page.waitForFunction((n) => window.portico.stats.echoes.length > n, {}, before);
    }
    const echoes = await page.evaluate(() => window.portico.stats.echoes);
    console.log(`Key echo (${echoes.length} keys, from the terminal's key to its echo in the rows):`);
    console.log(`  median ${ms(median(echoes))}, 90th percentile ${ms(quantile(echoes, 0.9))}, max ${ms(Math.max(...echoes))}`);
    await page.close();
  }

  // ---- The largest frame, twice in one tab.
  {
    const page = await openPortico(browser, siteUrl);
    const cdp = await page.createCDPSession();
    await cdp.send('HeapProfiler.enable');
    const collect = () => cdp.send('HeapProfiler.collectGarbage');
    await new Promise((resolve) => setTimeout(resolve, 1000));  // the workers' program compiled and warmed up
    await collect();
    const atStart = tabMemory(browser);
    console.log('The largest frame (150 bays, 216 floors, 32767 nodes), pasted at the first prompt:');
    console.log(`  the tab at the first prompt    ${mb(atStart)}`);
    for (const run of [1, 2]) {
      let peak = 0;
      const sampler = setInterval(() => { peak = Math.max(peak, tabMemory(browser)); }, 50);
      const pasted = await page.evaluate((text) => {
        window.portico.terminal.paste(text);
        return performance.now();
      }, largest.map((a) => `${a}\r`).join(''));
      const figures = await page.evaluate(async (from) => {
        const end = await window.portico.run;
        const { pictureShown, reportShown, analysisShown } = window.portico.stats;
        const tasks = window.longTasks.filter(([at, duration]) => at + duration > from).map(([, duration]) => duration);
        return { status: end.status, error: end.analysis?.error, picture: pictureShown - from, report: reportShown - from,
          analysis: analysisShown - from, stages: window.portico.stats.stages,
          viewers: Object.entries(window.portico.viewers).map(([id, { state }]) => ({ id, ...state.times, draw: state.lastDraw })),
          longest: Math.max(0, ...tasks), tasks: tasks.length };
      }, pasted);
      clearInterval(sampler);
      peak = Math.max(peak, tabMemory(browser));
      const after = tabMemory(browser);
      // Whose memory it is: the heap of each worker (the engine keeps the
      // pages of an ended worker's heap a while), the browser's own objects
      // it holds (a Path2D, say) and its array buffers (a job's program keeps
      // its memory in one, out of the heap).
      const heaps = [];
      for (const worker of page.workers()) {
        const heap = await worker.client.send('Runtime.getHeapUsage').catch(() => null);
        if (heap) {
          heaps.push(`${mb(heap.totalSize / 1048576)}/${mb((heap.embedderHeapUsedSize ?? 0) / 1048576)}/${mb((heap.backingStorageSize ?? 0) / 1048576)}`);
        }
      }
      await collect();
      await new Promise((resolve) => setTimeout(resolve, 500));
      const collected = tabMemory(browser);
      if (figures.status !== 0 || figures.error) console.log(`  run ${run} failed: ${JSON.stringify(figures)}`);
      const s = (t) => `${(t / 1000).toFixed(2)} s`;
      console.log(`  run ${run}, after the last answer: picture shown ${s(figures.picture)}, report shown ${s(figures.report)}, the whole analysis (its diagrams too) shown ${s(figures.analysis)}`);
      console.log(`         its stages, from the job's start: ${figures.stages.map(({ name, at }) => `${name} ${s(at)}`).join(', ')}`);
      for (const v of figures.viewers) {
        console.log(`         the viewer of the ${v.id}: its SVG as text ${s(v.text)}, read ${s(v.read)}, drawn last in ${s(v.draw)}`);
      }
      console.log(`         main thread's longest task ${ms(figures.longest)} (${figures.tasks} over 50 ms)`);
      console.log(`         the tab: peak ${mb(peak)}, after the run ${mb(after)}, after a garbage collection ${mb(collected)} (${collected - atStart >= 0 ? '+' : ''}${mb(collected - atStart)} on the first prompt)`);
      console.log(`         the workers' heaps (total size/the browser's objects/array buffers) ${heaps.join(', ')}`);
      if (run === 1) {
        const clicked = performance.now();
        await page.click('#again');
        await page.waitForFunction(() => window.portico.stats.firstPrompt > 0);
        await new Promise((resolve) => setTimeout(resolve, 1000));
        await collect();
        const again = tabMemory(browser);
        const sign = (value) => `${value >= 0 ? '+' : ''}${mb(value)}`;
        console.log(`  at the next run's first prompt (its results gone), after a garbage collection: the tab ${mb(again)} (${sign(again - atStart)}), ${((performance.now() - clicked) / 1000).toFixed(1)} s after the click`);
        // The engine keeps the pages of an ended worker's heap for a while,
        // for the next worker, before it gives them back to the system.
        let settled = again;
        while (settled - atStart > 100 && performance.now() - clicked < 30000) {
          await new Promise((resolve) => setTimeout(resolve, 250));
          settled = tabMemory(browser);
        }
        console.log(`  within 100 MB of the first prompt ${settled - atStart <= 100 ? '' : 'NOT '}${((performance.now() - clicked) / 1000).toFixed(1)} s after the click: the tab ${mb(settled)} (${sign(settled - atStart)})`);
      }
    }
    await page.close();
  }
} finally {
  await browser.close();
  server.kill();
  rmSync(bareDir, { recursive: true, force: true });
}
