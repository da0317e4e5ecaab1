// The page in a real browser (headless Chromium through puppeteer-core),
// compared with the native program on a terminal emulator: the same keys give
// the same 25 rows and the same DATOS, byte for byte.
//
// The environment names what is compared (scripts/web-test.sh sets it):
//   PORTICO_SITE_URL        the built folder, served over http
//   PORTICO_SITE_DIR        the same folder on disk, opened as file://
//   PORTICO_NATIVE          the native program
//   PORTICO_NATIVE_SVG      the native portico-svg
//   PORTICO_NATIVE_SESSION  the native program's screen (tests/native_session.cpp)
//   PORTICO_NATIVE_CALC     the native portico-calc
//   PORTICO_WEB_OUT         where the screenshot and the downloads go
//   PORTICO_CHROMIUM        the browser (/usr/bin/chromium unless set)

import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { mkdirSync, mkdtempSync, readFileSync, readdirSync, rmSync, existsSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { pathToFileURL } from 'node:url';
import { launchChromium, openPortico } from './chromium.mjs';

const env = (name) => {
  const value = process.env[name];
  if (!value) throw new Error(`${name} is not set`);
  return value;
};
const siteUrl = env('PORTICO_SITE_URL');
const siteDir = env('PORTICO_SITE_DIR');
const native = env('PORTICO_NATIVE');
const nativeSvg = env('PORTICO_NATIVE_SVG');
const nativeSession = env('PORTICO_NATIVE_SESSION');
const outDir = env('PORTICO_WEB_OUT');
const nativeCalc = env('PORTICO_NATIVE_CALC');
mkdirSync(outDir, { recursive: true });

// ---- The sessions: steps that both the page and the native program take.

const type = (text) => ({ type: text });
const press = (key) => ({ press: key });
const wait = (text) => ({ wait: text });
const paste = (text) => ({ paste: text });
const ctrl = (letter) => ({ ctrl: letter });

// What the terminal sends for each key, as xterm.js and a terminal emulator
// both send it.
const keyBytes = { Enter: '\r', Backspace: '\x7f', ArrowLeft: '\x1b[D', Escape: '\x1b' };

function answer(prompt, text) {
  return [wait(prompt), type(text), press('Enter')];
}

const examplePrompts = [
  ['general =', 'PORTICO DE PRUEBA'],
  ['pisos =', '2'],
  ['vanos =', '3'],
  ['hip\u00f3t =', '1'],
  ['Elast =', '2100000'],
  ['h( 1) =', '3'],
  ['h( 2) =', '0'],
  ['l( 1) =', '5'],
  ['l( 2) =', '4'],
  ['l( 3) =', '0'],
  ['piso (t) =', '2'],
  ['vigas (t/m) =', '1.5'],
];
const workedExample = examplePrompts.flatMap(([prompt, text]) => answer(prompt, text));
// The worked example as far as the question of prompt, not answered.
const exampleUpTo = (prompt) => {
  const steps = [];
  for (const [p, text] of examplePrompts) {
    if (p === prompt) break;
    steps.push(...answer(p, text));
  }
  return [...steps, wait(prompt)];
};

// The native program: its exit status, its 25 rows and DATOS.
function runNative(steps) {
  const args = [];
  for (const step of steps) {
    if (step.wait) args.push(`?${step.wait}`);
    else if (step.type) for (const c of step.type) args.push(`!${c}`);
    else if (step.press) args.push(`!${keyBytes[step.press]}`);
    else if (step.paste) args.push(`!${step.paste}`);
    else if (step.ctrl) args.push(`!${String.fromCharCode(step.ctrl.charCodeAt(0) - 64)}`);
  }
  const dir = mkdtempSync(join(tmpdir(), 'portico-native-'));
  try {
    const run = spawnSync(nativeSession, [native, dir, ...args], { encoding: 'utf8', timeout: 60000 });
    assert.equal(run.status, 0, `the native session failed: ${run.stderr}`);
    const lines = run.stdout.split('\n');
    const status = Number(/^status (\d+)$/.exec(lines[0])[1]);
    const datosFile = join(dir, 'DATOS');
    const datos = readFileSync(datosFile);
    const svg = spawnSync(nativeSvg, [datosFile], { timeout: 60000 });
    const report = status === 0 ? spawnSync(nativeCalc, [datosFile], { timeout: 60000 }) : null;
    // What the page shows besides the report: the sections that the critical
    // load factors and the first three modes add to it.
    const sections = status === 0
      ? spawnSync(nativeCalc, [datosFile, '--stability', '--modes', '3'], { timeout: 60000 }) : null;
    const summary = sections?.status === 0 ? sections.stdout.toString('utf8') : '';
    return {
      status,
      rows: lines.slice(1, 26),
      datos,
      picture: svg.status === 0 ? svg.stdout.toString('utf8') : '',
      report: report?.status === 0 ? report.stdout.toString('utf8') : '',
      summary: summary.includes('\nEstabilidad') ? summary.slice(summary.indexOf('\nEstabilidad') + 1) : '',
    };
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
}

// ---- The page.

let browser;
const pageErrors = [];

before(async () => {
  browser = await launchChromium();
});

after(async () => {
  await browser?.close();
});

const openPage = (url) => openPortico(browser, url, (message) => pageErrors.push(message));

const screenShows = (page, text) =>
  page.waitForFunction((t) => window.portico.screenRows().some((row) => row.includes(t)),
    { timeout: 10000 }, text);

async function takeSteps(page, steps) {
  for (const step of steps) {
    if (step.wait) await screenShows(page, step.wait);
    else if (step.type) await page.keyboard.type(step.type);
    else if (step.press) await page.keyboard.press(step.press);
    else if (step.paste) await page.evaluate((text) => window.portico.terminal.paste(text), step.paste);
    else if (step.ctrl) {
      await page.keyboard.down('Control');
      await page.keyboard.press(`Key${step.ctrl}`);
      await page.keyboard.up('Control');
    }
  }
}

// How the run under way ended, as the page shows it.
async function runEnd(page) {
  const end = await page.evaluate(async () => {
    const e = await window.portico.run;
    await window.portico.drawn();
    const link = document.getElementById('datos-link');
    return {
      status: e.status,
      datos: Array.from(e.datos),
      picture: e.picture,
      analysis: e.analysis ?? null,
      analysisShown: !document.getElementById('analysis').hidden,
      rows: window.portico.screenRows(),
      message: document.getElementById('status').textContent,
      datosName: link.download,
      datosLabel: link.textContent,
      resultShown: !document.getElementById('result').hidden,
      focusOnStatus: document.activeElement === document.getElementById('status'),
      pictureShown: !document.getElementById('picture').hidden,
      pictureError: document.getElementById('picture-error').hidden
        ? '' : document.getElementById('picture-error').textContent,
    };
  });
  end.datos = Buffer.from(end.datos);
  return end;
}

async function runInPage(url, steps) {
  const page = await openPage(url);
  await takeSteps(page, steps);
  return { page, end: await runEnd(page) };
}

// The file that the page's link downloads, as the browser saves it.
async function download(page, selector) {
  const dir = mkdtempSync(join(outDir, 'download-'));
  const session = await page.createCDPSession();
  await session.send('Browser.setDownloadBehavior', { behavior: 'allow', downloadPath: dir });
  await page.click(selector);
  const deadline = Date.now() + 10000;
  for (;;) {
    const done = readdirSync(dir).filter((name) => !name.endsWith('.crdownload'));
    if (done.length === 1) return { name: done[0], bytes: readFileSync(join(dir, done[0])) };
    if (Date.now() > deadline) throw new Error(`no download in ${dir}: ${readdirSync(dir)}`);
    await new Promise((resolve) => setTimeout(resolve, 50));
  }
}

// The SVG that an image of the page shows: drawn, well-formed, its root and
// the ids or the number of the elements that the selector finds.
function shownSvg(page, imageId, selector) {
  return page.evaluate(async (id, query) => {
    const image = document.getElementById(id);
    const text = await (await fetch(image.src)).text();
    const doc = new DOMParser().parseFromString(text, 'image/svg+xml');
    const found = [...doc.querySelectorAll(query)];
    return {
      width: image.naturalWidth,
      root: doc.documentElement.nodeName,
      errors: doc.getElementsByTagName('parsererror').length,
      ids: found.map((element) => element.id),
      text,
    };
  }, imageId, selector);
}

function assertSameRun(end, expected) {
  assert.equal(end.status, expected.status);
  assert.deepEqual(end.rows, expected.rows);
  assert.ok(end.datos.equals(expected.datos),
    `DATOS differs:\n${end.datos.toString('latin1')}\n---- native:\n${expected.datos.toString('latin1')}`);
}

let nativeExample;
const nativeWorkedExample = () => (nativeExample ??= runNative(workedExample));

describe('the page', () => {
  test('the worked example typed key by key: the native screen, DATOS and picture', async () => {
    const expected = nativeWorkedExample();
    assert.equal(expected.status, 0);
    const { page, end } = await runInPage(siteUrl, workedExample);
    assertSameRun(end, expected);
    assert.match(end.message, /^Terminado: DATOS está completo/);
    assert.ok(end.resultShown && end.focusOnStatus);
    assert.equal(end.datosLabel, 'Descargar DATOS');

    const datos = await download(page, '#datos-link');
    assert.equal(datos.name, 'DATOS');
    assert.ok(datos.bytes.equals(expected.datos), 'the downloaded DATOS is the native one');

    // The picture: portico-svg's, well-formed, shown, and offered.
    assert.ok(end.pictureShown);
    assert.equal(end.picture, expected.picture);
    const shown = await shownSvg(page, 'picture-image', 'g.node > circle');
    assert.equal(shown.root, 'svg');
    assert.equal(shown.errors, 0);
    assert.equal(shown.ids.length, 12);  // the nodes
    assert.ok(shown.width > 0, 'the image was drawn');
    assert.equal(shown.text, expected.picture);
    const svg = await download(page, '#svg-link');
    assert.equal(svg.name, 'DATOS.svg');
    assert.equal(svg.bytes.toString('utf8'), expected.picture);

    // The analysis: portico-calc's report and its diagrams. The page
    // factorises with Eigen, the native program may with CHOLMOD: the residual
    // of the solution is the one line that may differ, in its last digits.
    assert.ok(end.analysisShown);
    assert.equal(end.analysis.error, '');
    const residual = /^ *Residuo de K.u = f: .*= (\S+)$/m;
    const found = residual.exec(end.analysis.report);
    assert.ok(found, 'the report gives the residual');
    assert.ok(Number(found[1]) < 1e-9, `a residual of ${found[1]}`);
    assert.equal(end.analysis.report.replace(residual, ''), expected.report.replace(residual, ''));
    assert.equal(await page.evaluate(() => document.getElementById('report').textContent), end.analysis.report);
    // The critical load factors with their verdict and the first periods, as
    // the native program gives them.
    assert.match(end.analysis.summary, /^Estabilidad .*\n[^]*α_cr[^]*\nModos propios [^]*\n {7}1 +\d+\.\d{4} /);
    assert.equal(end.analysis.summary, expected.summary);
    assert.equal(await page.evaluate(() => document.getElementById('summary').textContent), end.analysis.summary);
    const diagrams = await shownSvg(page, 'diagrams-image', 'g.view');
    assert.equal(diagrams.root, 'svg');
    assert.equal(diagrams.errors, 0);
    assert.ok(diagrams.width > 0);
    assert.deepEqual(diagrams.ids, ['deformed-view', 'moment-view', 'shear-view', 'axial-view']);
    const report = await download(page, '#report-link');
    assert.equal(report.name, 'informe.txt');
    assert.equal(report.bytes.toString('utf8'), end.analysis.report);
    const diagramsFile = await download(page, '#diagrams-link');
    assert.equal(diagramsFile.name, 'diagramas.svg');
    assert.equal(diagramsFile.bytes.toString('utf8'), diagrams.text);

    // The screenshot of the README: the terminal, how the run ended and the
    // picture; and the whole page beside it.
    const bottom = await page.evaluate(() => document.getElementById('picture').getBoundingClientRect().bottom + window.scrollY);
    await page.screenshot({ path: join(outDir, 'web-worked-example.png'),
      clip: { x: 0, y: 0, width: 1280, height: Math.ceil(bottom) + 16 }, captureBeyondViewport: true });
    await page.screenshot({ path: join(outDir, 'web-worked-example-page.png'), fullPage: true });
    await page.close();
  });

  test('the terminal has the keyboard focus when the page opens', async () => {
    const page = await openPage(siteUrl);
    const focus = await page.evaluate(() => ({
      inTerminal: document.getElementById('terminal').contains(document.activeElement),
      tag: document.activeElement.tagName,
    }));
    assert.deepEqual(focus, { inTerminal: true, tag: 'TEXTAREA' });
    await page.close();
  });

  test('on a narrow screen the terminal scrolls sideways and the page does not', async () => {
    const page = await openPage(siteUrl);
    await page.setViewport({ width: 360, height: 740 });
    const layout = await page.evaluate(() => {
      const screen = document.getElementById('screen');
      return {
        pageWidth: document.documentElement.scrollWidth,
        screenWidth: screen.clientWidth,
        terminalWidth: screen.scrollWidth,
        helpWidth: document.getElementById('help').getBoundingClientRect().width,
      };
    });
    assert.ok(layout.pageWidth <= 360, `the page is ${layout.pageWidth} px wide`);
    assert.ok(layout.screenWidth <= 360);
    assert.ok(layout.terminalWidth > layout.screenWidth, 'the 80 columns are kept');
    assert.ok(layout.helpWidth <= 360);
    await page.close();
  });

  test('Backspace, Left and Esc edit the answer as natively', async () => {
    const steps = [
      wait('general ='), type('PORTICX'), press('Backspace'), type('O DE PRUEBA'), press('Enter'),
      wait('pisos ='), type('29'), press('ArrowLeft'), press('Enter'),
      wait('vanos ='), type('77'), press('Escape'), type('3'), press('Enter'),
      ...examplePrompts.slice(3).flatMap(([prompt, text]) => answer(prompt, text)),
    ];
    const expected = runNative(steps);
    assert.equal(expected.status, 0);
    assert.ok(expected.datos.equals(nativeWorkedExample().datos), 'the edits give the example');
    const { page, end } = await runInPage(siteUrl, steps);
    assertSameRun(end, expected);
    await page.close();
  });

  for (const [where, prompt] of [['the first height', 'h( 1) ='], ['the beam load', 'vigas (t/m) =']]) {
    test(`Ctrl+C at ${where}: the status, DATOS incomplete, the native prefix`, async () => {
      const steps = [...exampleUpTo(prompt), ctrl('C')];
      const expected = runNative(steps);
      assert.equal(expected.status, 130);
      assert.ok(nativeWorkedExample().datos.subarray(0, expected.datos.length).equals(expected.datos));
      assert.ok(expected.datos.length < nativeWorkedExample().datos.length);
      const { page, end } = await runInPage(siteUrl, steps);
      assertSameRun(end, expected);
      assert.match(end.message, /^Detenido con Ctrl\+C: DATOS está incompleto/);
      assert.equal(end.datosLabel, 'Descargar DATOS (incompleto)');
      assert.equal(end.analysis, null);
      assert.equal(end.analysisShown, false);
      const datos = await download(page, '#datos-link');
      assert.equal(datos.name, 'DATOS-incompleto');
      assert.ok(datos.bytes.equals(expected.datos));
      // What there is of the frame is drawn as portico-svg draws it.
      assert.equal(end.picture, expected.picture);
      assert.equal(end.pictureShown, expected.picture !== '');
      if (!expected.picture) assert.match(end.pictureError, /^Sin dibujo: DATOS:/);

      // A new run, from the keyboard alone: Tab from the status (where the
      // focus is at the end, before the download above was clicked) reaches
      // the download first, then the button.
      await page.evaluate(() => document.getElementById('status').focus());
      const focused = () => page.evaluate(() => document.activeElement.id);
      await page.keyboard.press('Tab');
      assert.equal(await focused(), 'datos-link');
      for (let i = 0; i < 3 && (await focused()) !== 'again'; ++i) await page.keyboard.press('Tab');
      assert.equal(await focused(), 'again');
      await page.keyboard.press('Enter');
      await screenShows(page, 'general =');
      const again = await page.evaluate(() => ({
        hidden: document.getElementById('result').hidden,
        inTerminal: document.getElementById('terminal').contains(document.activeElement),
        rows: window.portico.screenRows(),
      }));
      assert.equal(again.hidden, true);
      assert.equal(again.inTerminal, true);
      assert.equal(again.rows[0], 'T\u00edtulo general =');
      assert.deepEqual(again.rows.slice(1), Array(24).fill(''));
      await page.close();
    });
  }

  test('error 6: the report on the screen and in the page', async () => {
    const steps = [...answer('general =', 'T'), ...answer('pisos =', '99999')];
    const expected = runNative(steps);
    assert.equal(expected.status, 1);
    const { page, end } = await runInPage(siteUrl, steps);
    assertSameRun(end, expected);
    const report = expected.rows.find((row) => row.startsWith('Error'));
    assert.match(report, /^Error 6 +at pgm-ctr: /);
    assert.equal(end.message,
      `Terminado por un error (${report.trim()}): DATOS está incompleto; guarda lo que se escribió hasta entonces.`);
    assert.equal(end.datosName, 'DATOS-incompleto');
    await page.close();
  });

  test('a structure that cannot be solved: the page says why, as portico-calc does', async () => {
    const steps = [...exampleUpTo('Elast ='), type('0'), press('Enter'),
      ...examplePrompts.slice(5).flatMap(([prompt, text]) => answer(prompt, text))];
    const expected = runNative(steps);
    assert.equal(expected.status, 0);
    const dir = mkdtempSync(join(tmpdir(), 'portico-calc-'));
    let why;
    try {
      writeFileSync(join(dir, 'DATOS'), expected.datos);
      const calc = spawnSync(nativeCalc, ['DATOS'], { cwd: dir, encoding: 'utf8', timeout: 60000 });
      assert.equal(calc.status, 1);
      why = /^portico-calc: DATOS: (.*)\n$/.exec(calc.stderr)[1];
    } finally {
      rmSync(dir, { recursive: true, force: true });
    }
    const { page, end } = await runInPage(siteUrl, steps);
    assertSameRun(end, expected);
    assert.deepEqual(end.analysis, { report: '', diagrams: '', summary: '', error: why });
    const shown = await page.evaluate(() => ({
      error: document.getElementById('analysis-error').textContent,
      links: !document.getElementById('analysis-links').hidden,
      report: !document.getElementById('report').hidden,
      summary: !document.getElementById('summary').hidden,
    }));
    assert.deepEqual(shown, { error: `Sin cálculo: ${why}`, links: false, report: false, summary: false });
    await page.close();
  });

  test('a frame of 30 floors and 10 bays pasted as one block', async () => {
    const answers = ['PORTICO GRANDE', '30', '10', '1', '2100000',
      ...Array.from({ length: 30 }, (_, i) => String(3 + (i % 3) * 0.5)),
      ...Array.from({ length: 10 }, (_, i) => String(4 + (i % 4))),
      '2', '1.5'];
    const steps = [wait('general ='), paste(answers.map((a) => `${a}\r`).join(''))];
    const expected = runNative(steps);
    assert.equal(expected.status, 0);
    const { page, end } = await runInPage(siteUrl, steps);
    assertSameRun(end, expected);
    assert.equal(end.picture, expected.picture);
    await page.close();
  });

  test('bells: each a tone, and the end waits for the last', async () => {
    const steps = [...workedExample.slice(0, -1), ctrl('G'), ctrl('G'), ctrl('G'), press('Enter')];
    const expected = runNative(steps);
    const page = await openPage(siteUrl);
    await takeSteps(page, steps.slice(0, -1));
    const started = await page.evaluate(() => performance.now());
    await takeSteps(page, steps.slice(-1));
    const end = await runEnd(page);
    const { tones, ended } = await page.evaluate(() => ({
      tones: window.portico.stats.tones, ended: performance.now() }));
    assertSameRun(end, expected);
    assert.equal(tones, 3);
    // Three tones of 0.247 s, one after another: the last ends 0.741 s after
    // the first started, which was before Enter.
    assert.ok(ended - started >= 2 * 247, `the run ended ${ended - started} ms after the bells`);
    await page.close();
  });

  test('opened from disk (file://), the page runs the worked example', async () => {
    const url = pathToFileURL(join(siteDir, 'index.html')).href;
    const { page, end } = await runInPage(url, workedExample);
    assertSameRun(end, nativeWorkedExample());
    assert.equal(end.picture, nativeWorkedExample().picture);
    // The analysis comes from disk as well.
    assert.ok(end.analysisShown);
    assert.equal(end.analysis.error, '');
    assert.match(end.analysis.report, /^PORTICO DE PRUEBA\n/);
    await page.close();
  });

  test('no script error on any page', () => {
    assert.deepEqual(pageErrors, []);
  });
});

test('the site loads nothing from elsewhere', () => {
  const html = readFileSync(join(siteDir, 'index.html'), 'utf8');
  const sources = [...html.matchAll(/(?:src|href)="([^"]+)"/g)].map((m) => m[1]);
  for (const source of sources) {
    if (source === '#') continue;
    assert.ok(!/^[a-z]+:/i.test(source) && !source.startsWith('//'), `${source} is not local`);
    assert.ok(existsSync(join(siteDir, source)), `${source} is in the site`);
  }
});
