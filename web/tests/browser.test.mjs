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
    const datos = readFileSync(join(dir, 'DATOS'));
    return { status, rows: lines.slice(1, 26), datos, ...nativePrograms(dir, 'DATOS', status === 0) };
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
}

// portico-svg's picture and, when asked, portico-calc's report of the file
// name in dir, as the programs write them; what they write on stderr when
// they refuse it.
function nativePrograms(dir, name, analyse = true) {
  const svg = spawnSync(nativeSvg, [name], { cwd: dir, timeout: 60000 });
  // (The report and the diagrams in files: a large frame's outgrow a pipe's buffer.)
  const calc = analyse ? spawnSync(nativeCalc, [name, '-o', 'report.txt', '--svg', 'diagrams.svg'],
    { cwd: dir, timeout: 60000 }) : null;
  return {
    picture: svg.status === 0 ? svg.stdout.toString('utf8') : '',
    pictureError: svg.status === 0 ? '' : svg.stderr.toString('utf8').trimEnd(),
    report: calc?.status === 0 ? readFileSync(join(dir, 'report.txt'), 'utf8') : '',
    diagrams: calc?.status === 0 ? readFileSync(join(dir, 'diagrams.svg'), 'utf8') : '',
    reportError: calc && calc.status !== 0 ? calc.stderr.toString('utf8').trimEnd() : '',
    summary: calc?.status === 0 ? summaryOf(dir, name) : '',
  };
}

// What the page shows besides the report: the sections that the critical
// load factors and the first three modes add to it.
function summaryOf(dir, name) {
  const run = spawnSync(nativeCalc, [name, '--stability', '--modes', '3'], { cwd: dir, timeout: 60000 });
  const text = run.status === 0 ? run.stdout.toString('utf8') : '';
  return text.includes('\nEstabilidad') ? text.slice(text.indexOf('\nEstabilidad') + 1) : '';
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

const openPage = (url, viewport, init) => openPortico(browser, url, (message) => pageErrors.push(message), viewport, init);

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
    const text = (blob) => (blob ? blob.text() : '');
    return {
      status: e.status,
      datos: Array.from(e.datos),
      picture: await text(e.picture),
      analysis: e.analysis ? { report: await text(e.analysis.report), diagrams: await text(e.analysis.diagrams),
        summary: e.analysis.summary, error: e.analysis.error } : null,
      analysisShown: !document.getElementById('analysis').hidden,
      rows: window.portico.screenRows(),
      message: document.getElementById('status').textContent,
      datosName: link.download,
      datosLabel: link.textContent,
      datosOffered: !link.hidden,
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

// What the viewer of a figure shows: the size of its picture as read by its
// worker, how often it has drawn, and whether its canvas shows anything but
// white (a screenshot of it).
// Once the viewer has drawn the view it is at (a resize of its box, or a
// zoom, may still be on its way to the worker), and the page has shown it.
async function viewerShows(page, figureId) {
  await page.waitForFunction((id) => {
    const state = window.portico.viewers[id]?.state;
    const drawn = state?.drawnView;
    const box = document.querySelector(`#${id} .viewer`);
    return state?.draws > 0 && drawn !== undefined && drawn.scale === state.scale && drawn.x === state.x &&
      drawn.y === state.y && drawn.width === box.clientWidth && drawn.height === box.clientHeight;
  }, { timeout: 20000 }, figureId);
  await page.evaluate(() => new Promise((shown) => requestAnimationFrame(() => requestAnimationFrame(shown))));
  const state = await page.evaluate((id) => ({ ...window.portico.viewers[id].state }), figureId);
  const box = await page.$(`#${figureId} .viewer`);
  const png = await box.screenshot({ encoding: 'base64' });
  return { ...state, png };
}

// The fraction of a screenshot's pixels that are not white (read in a blank
// tab: the page's own policy allows no data: images).
async function inkOf(_page, png) {
  const page = await browser.newPage();
  try {
    return await inkIn(page, png);
  } finally {
    await page.close();
  }
}
function inkIn(page, png) {
  return page.evaluate(async (data) => {
    const image = new Image();
    image.src = `data:image/png;base64,${data}`;
    await image.decode();
    const canvas = document.createElement('canvas');
    canvas.width = image.width;
    canvas.height = image.height;
    const ctx = canvas.getContext('2d');
    ctx.drawImage(image, 0, 0);
    const pixels = ctx.getImageData(0, 0, image.width, image.height).data;
    let ink = 0;
    for (let i = 0; i < pixels.length; i += 4) if (pixels[i] + pixels[i + 1] + pixels[i + 2] < 600) ink += 1;
    return ink / (pixels.length / 4);
  }, png);
}

// How far the viewer's drawing is from the browser's own drawing of the same
// SVG at the same place and scale (an image in a blank tab): of the pixels
// with ink in either, the fraction that has ink in only one of them.
async function differenceFromBrowser(png, svg, state, width, height) {
  const page = await browser.newPage();
  try {
    return await page.evaluate(async (data, text, view, w, h) => {
      const load = async (src) => {
        const image = new Image();
        image.src = src;
        await image.decode();
        return image;
      };
      const pixels = (image, draw) => {
        const canvas = document.createElement('canvas');
        canvas.width = w;
        canvas.height = h;
        const ctx = canvas.getContext('2d');
        ctx.fillStyle = '#fff';
        ctx.fillRect(0, 0, w, h);
        draw(ctx, image);
        return ctx.getImageData(0, 0, w, h).data;
      };
      const shown = pixels(await load(`data:image/png;base64,${data}`), (ctx, image) => ctx.drawImage(image, 0, 0, w, h));
      const url = URL.createObjectURL(new Blob([text], { type: 'image/svg+xml' }));
      const own = pixels(await load(url), (ctx, image) => ctx.drawImage(image, view.x, view.y,
        view.size.width * view.scale, view.size.height * view.scale));
      const ink = (p, i) => p[i] + p[i + 1] + p[i + 2] < 600;
      let either = 0;
      let one = 0;
      for (let i = 0; i < own.length; i += 4) {
        const a = ink(shown, i);
        const b = ink(own, i);
        if (a || b) either += 1;
        if (a !== b) one += 1;
      }
      return one / either;
    }, png, svg, state, width, height);
  } finally {
    await page.close();
  }
}

const svgSize = (svg) => {
  const m = /<svg[^>]* width="([\d.]+)" height="([\d.]+)"/.exec(svg);
  return { width: Number(m[1]), height: Number(m[2]) };
};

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
    const shown = await viewerShows(page, 'picture');
    assert.deepEqual(shown.size, svgSize(expected.picture));
    assert.ok(await inkOf(page, shown.png) > 0.01, 'the viewer shows the picture');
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
    const views = [...end.analysis.diagrams.matchAll(/<g class="view" id="([^"]+)"/g)].map((m) => m[1]);
    assert.deepEqual(views, ['deformed-view', 'moment-view', 'shear-view', 'axial-view']);
    // Drawn by two workers, two views each, and put together: portico-calc's.
    assert.ok(end.analysis.diagrams === expected.diagrams, 'the diagrams are those of portico-calc --svg');
    const diagrams = await viewerShows(page, 'diagrams');
    assert.deepEqual(diagrams.size, svgSize(end.analysis.diagrams));
    assert.ok(await inkOf(page, diagrams.png) > 0.002, 'the viewer shows the diagrams');
    // Both drawn by the viewer much as the browser draws them itself: the
    // picture as it fits the view, the diagrams (much taller) zoomed in until
    // their texts are drawn.
    const draws = diagrams.draws;
    await page.click('#diagrams [data-zoom="in"]');
    await page.click('#diagrams [data-zoom="in"]');
    await page.waitForFunction((n) => window.portico.viewers.diagrams.state.draws >= n + 2, {}, draws);
    const closer = await viewerShows(page, 'diagrams');
    for (const [id, svgText, state] of [['picture', end.picture, shown], ['diagrams', end.analysis.diagrams, closer]]) {
      const box = await page.$eval(`#${id} .viewer`, (e) => ({ width: e.clientWidth, height: e.clientHeight }));
      const apart = await differenceFromBrowser(state.png, svgText, state, box.width, box.height);
      assert.ok(apart < 0.02, `the ${id}: ${(apart * 100).toFixed(1)} % of the ink differs`);
    }
    const report = await download(page, '#report-link');
    assert.equal(report.name, 'informe.txt');
    assert.equal(report.bytes.toString('utf8'), end.analysis.report);
    const diagramsFile = await download(page, '#diagrams-link');
    assert.equal(diagramsFile.name, 'diagramas.svg');
    assert.equal(diagramsFile.bytes.toString('utf8'), end.analysis.diagrams);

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

  // A phone: 320 px wide, a touch screen.
  const phone = { width: 320, height: 640, isMobile: true, hasTouch: true, deviceScaleFactor: 2 };

  test('on a 320 px phone the page does not scroll sideways; the terminal keeps its 80 columns and says how to type', async () => {
    const page = await openPage(siteUrl, phone);
    const layout = await page.evaluate(() => {
      const screen = document.getElementById('screen');
      const hint = document.getElementById('touch-hint');
      return {
        pageWidth: document.documentElement.scrollWidth,
        screenWidth: screen.clientWidth,
        terminalWidth: screen.scrollWidth,
        widest: Math.max(...[...document.querySelectorAll('main > *')].map((e) => e.getBoundingClientRect().right)),
        hint: hint.offsetParent !== null ? hint.textContent : '',
      };
    });
    assert.ok(layout.pageWidth <= 320, `the page is ${layout.pageWidth} px wide`);
    assert.ok(layout.widest <= 320, `something reaches ${layout.widest} px`);
    assert.ok(layout.terminalWidth > layout.screenWidth, 'the 80 columns are kept');
    assert.match(layout.hint, /Toque la pantalla/);
    await takeSteps(page, [...answer('general =', 'PORTICO DE PRUEBA'), wait('pisos ='), type('2')]);
    await page.screenshot({ path: join(outDir, 'web-phone.png') });
    // A tap on the terminal gives its input the focus, which raises a phone's keyboard.
    await page.evaluate(() => document.activeElement.blur());
    await page.tap('#terminal .xterm-screen');
    assert.equal(await page.evaluate(() => document.activeElement.classList.contains('xterm-helper-textarea')), true);
    await page.close();
  });

  test('on a phone the Esc and Ctrl+C buttons act as the keys', async () => {
    const steps = [wait('general ='), type('PORTICO DE PRUEBA'), press('Enter'),
      wait('pisos ='), type('77'), press('Escape'), type('2'), press('Enter'), wait('vanos ='), ctrl('C')];
    const expected = runNative(steps);
    assert.equal(expected.status, 130);
    const page = await openPage(siteUrl, phone);
    for (const step of steps) {
      if (step.press === 'Escape') await page.tap('#keys [data-key="escape"]');
      else if (step.ctrl) await page.tap('#keys [data-key="break"]');
      else await takeSteps(page, [step]);
    }
    const end = await runEnd(page);
    assertSameRun(end, expected);
    assert.match(end.message, /^Detenido con Ctrl\+C/);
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
      assert.equal(end.analysis, null);
      assert.equal(end.analysisShown, false);
      if (expected.datos.length === 0) {
        assert.match(end.message, /^Detenido con Ctrl\+C antes de escribir nada: DATOS está vacío/);
        assert.equal(end.datosOffered, false);
      } else {
        assert.match(end.message, /^Detenido con Ctrl\+C: DATOS está incompleto/);
        assert.equal(end.datosLabel, 'Descargar DATOS (incompleto)');
        const datos = await download(page, '#datos-link');
        assert.equal(datos.name, 'DATOS-incompleto');
        assert.ok(datos.bytes.equals(expected.datos));
      }
      // What there is of the frame is drawn as portico-svg draws it.
      assert.equal(end.picture, expected.picture);
      assert.equal(end.pictureShown, expected.picture !== '');
      assert.equal(end.pictureError, expected.picture ? '' : `Sin dibujo: ${expected.pictureError}`);
      if (!expected.picture) assert.match(end.pictureError, /^Sin dibujo: portico-svg: DATOS:/);

      // A new run, from the keyboard alone: Tab from the status (where the
      // focus is at the end, before the download above was clicked) reaches
      // the download first, then the button.
      await page.evaluate(() => document.getElementById('status').focus());
      const focused = () => page.evaluate(() => document.activeElement.id);
      await page.keyboard.press('Tab');
      if (expected.datos.length > 0) assert.equal(await focused(), 'datos-link');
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
      `Terminado por un error (${report.trim()}) antes de escribir nada: DATOS está vacío.`);
    // Nothing was written before the error: nothing is offered.
    assert.equal(expected.datos.length, 0);
    assert.equal(end.datosOffered, false);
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
      assert.match(calc.stderr, /^portico-calc: DATOS: .*\n$/);
      why = calc.stderr.trimEnd();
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
    // Its workers start there too, and draw.
    assert.ok(await inkOf(page, (await viewerShows(page, 'picture')).png) > 0.01);
    assert.ok(await inkOf(page, (await viewerShows(page, 'diagrams')).png) > 0.002);
    assert.deepEqual(await page.evaluate(() => window.cspViolations), []);
    await page.close();
  });

  test('a frame of 100 bays and 60 floors: a progress line, and no long task while its results are made', async () => {
    const answers = ['PORTICO MEDIO', '60', '100', '1', '2100000', '3', ...Array(59).fill('0'), '5', ...Array(99).fill('0'), '2', '1.5'];
    const page = await openPage(siteUrl);
    const started = await page.evaluate((text) => {
      window.portico.terminal.paste(text);
      return performance.now();
    }, answers.map((a) => `${a}\r`).join(''));
    await page.waitForFunction(() => !document.getElementById('progress').hidden
      && /…$/.test(document.getElementById('progress-stage').textContent), { timeout: 20000 });
    const line = await page.evaluate(() => document.getElementById('progress').textContent);
    assert.match(line, /^(Dibujando|Calculando|Escribiendo|Buscando|Mostrando) .*… \d+,\d s$/);
    // The report is there to read while the diagrams are drawn.
    await page.waitForFunction(() => document.getElementById('progress-stage').textContent === 'Dibujando los diagramas…'
      && !document.getElementById('analysis').hidden && !document.getElementById('report').hidden
      && document.getElementById('report').textContent.startsWith('PORTICO MEDIO\n')
      && document.getElementById('diagrams').hidden && document.getElementById('diagrams-link').hidden,
    { polling: 'mutation', timeout: 20000 });
    await page.evaluate(() => window.portico.run.then(() => true));
    const { tasks, stages, progressHidden } = await page.evaluate((from) => ({
      tasks: window.longTasks.filter(([at, duration]) => at + duration > from),
      stages: window.portico.stats.stages.map((stage) => stage.name),
      progressHidden: document.getElementById('progress').hidden,
    }), started);
    const over = tasks.filter(([, duration]) => duration > 200);
    assert.deepEqual(over, [], `main-thread tasks over 200 ms: ${JSON.stringify(over)}`);
    for (const stage of ['drawing', 'analysis', 'report', 'diagrams', 'showing']) assert.ok(stages.includes(stage), stage);
    assert.equal(progressHidden, true, 'the progress line goes once all is shown');
    const end = await runEnd(page);
    assert.equal(end.status, 0);
    // Its diagrams, drawn in three workers, many values left out: portico-calc's.
    const dir = mkdtempSync(join(tmpdir(), 'portico-medium-'));
    try {
      writeFileSync(join(dir, 'DATOS'), Buffer.from(end.datos));
      const expected = nativePrograms(dir, 'DATOS');
      assert.match(expected.diagrams, /valores no caben sin tapar/);
      assert.ok(end.analysis.diagrams === expected.diagrams, 'the diagrams are those of portico-calc --svg');
      const helped = await page.evaluate(() => (navigator.hardwareConcurrency >= 4 ? 3 : navigator.hardwareConcurrency >= 3 ? 2 : 0));
      assert.equal(await page.evaluate(() => window.portico.stats.helperViews), helped, 'the views the helpers drew');
    } finally {
      rmSync(dir, { recursive: true, force: true });
    }
    // A frame this large gets no stability nor periods in the page: it says so.
    assert.match(end.analysis.summary, /^Sin estabilidad ni periodos en la página, que los da para pórticos de hasta 2000 nudos: /);
    assert.equal(end.analysis.error, '');
    // A report of megabytes: its start shown, whole lines, with a note; the
    // whole of it in the download.
    const shown = await page.evaluate(() => ({
      text: document.getElementById('report').textContent,
      note: document.getElementById('report-note').hidden ? '' : document.getElementById('report-note').textContent,
    }));
    assert.ok(end.analysis.report.length > 1000000);
    assert.ok(shown.text.length > 1000 && shown.text.length < end.analysis.report.length / 4);
    assert.ok(end.analysis.report.startsWith(shown.text) && shown.text.endsWith('\n'));
    assert.match(shown.note, new RegExp(`^Se muestran las ${(shown.text.split('\n').length - 1).toLocaleString('es')} primeras líneas`));
    const report = await download(page, '#report-link');
    assert.equal(report.bytes.toString('utf8'), end.analysis.report);
    // A new run ends the two viewers' workers, and with them the pictures
    // they hold: what stays are the workers started ahead for the next
    // results (the picture's, the analysis's and, on a machine with the
    // cores, its helpers').
    const workersBecome = async (count) => {
      for (let i = 0; i < 100 && page.workers().length !== count; ++i) await new Promise((resolve) => setTimeout(resolve, 100));
      return page.workers().length;
    };
    const ahead = await page.evaluate(() => (navigator.hardwareConcurrency >= 4 ? 4 : navigator.hardwareConcurrency >= 3 ? 3 : 2));
    assert.equal(await workersBecome(2 + ahead), 2 + ahead, `the two viewers and the ${ahead} workers started ahead`);
    await page.click('#again');
    await page.waitForFunction(() => window.portico.stats.firstPrompt > 0);
    assert.equal(await workersBecome(ahead), ahead, `only the ${ahead} workers started ahead are left`);
    await page.close();
  });

  test('the viewer zooms and pans: buttons, wheel, drag, keys and pinch', async () => {
    const { page } = await runInPage(siteUrl, workedExample);
    const state = () => page.evaluate(() => ({ ...window.portico.viewers.picture.state }));
    const drawnAfter = (n) => page.waitForFunction((k) => window.portico.viewers.picture.state.draws > k, { timeout: 10000 }, n);
    const fitted = await viewerShows(page, 'picture');
    const box = await page.evaluate(() => {
      document.querySelector('#picture').scrollIntoView({ block: 'center' });
      const r = document.querySelector('#picture .viewer').getBoundingClientRect();
      return { x: r.left, y: r.top, width: r.width, height: r.height };
    });
    // The picture fits the view: the whole width or the whole height.
    assert.ok(Math.abs(fitted.scale - Math.min(box.width / fitted.size.width, box.height / fitted.size.height)) < 1e-9);

    await page.click('#picture [data-zoom="in"]');
    await drawnAfter(fitted.draws);
    const zoomed = await state();
    assert.ok(Math.abs(zoomed.scale / fitted.scale - 1.5) < 1e-9, `zoomed by ${zoomed.scale / fitted.scale}`);
    const closer = await viewerShows(page, 'picture');
    assert.notEqual(closer.png, fitted.png, 'the zoomed view is drawn anew');

    // The wheel zooms about the pointer: the point under it stays there.
    // Whole pixels: the pointer's events have no fractions.
    const px = Math.round(box.x + 200);
    const py = Math.round(box.y + 150);
    const under = (s) => ({ x: (px - box.x - s.x) / s.scale, y: (py - box.y - s.y) / s.scale });
    const before = await state();
    await page.mouse.move(px, py);
    await page.mouse.wheel({ deltaY: -300 });
    await drawnAfter(before.draws);
    const wheeled = await state();
    assert.ok(wheeled.scale > before.scale);
    assert.ok(Math.abs(under(wheeled).x - under(before).x) < 1e-6 && Math.abs(under(wheeled).y - under(before).y) < 1e-6,
      `${JSON.stringify([under(before), under(wheeled), box, await page.evaluate(() => document.querySelector('#picture .viewer').getBoundingClientRect().top)])}`);

    // A drag moves the picture with the pointer.
    await page.mouse.down();
    await page.mouse.move(px + 60, py + 25, { steps: 4 });
    await page.mouse.up();
    await drawnAfter(wheeled.draws);
    const dragged = await state();
    assert.ok(Math.abs(dragged.x - wheeled.x - 60) < 1e-6 && Math.abs(dragged.y - wheeled.y - 25) < 1e-6);

    // The keys of the focused viewer.
    await page.focus('#picture .viewer');
    await page.keyboard.press('ArrowLeft');
    assert.ok(Math.abs((await state()).x - dragged.x - 40) < 1e-6);
    await page.keyboard.press('0');
    assert.equal((await state()).scale, fitted.scale);

    // Two fingers moving apart zoom in about the point between them.
    const client = await page.createCDPSession();
    const touch = (type, spread) => client.send('Input.dispatchTouchEvent', { type,
      touchPoints: type === 'touchEnd' ? [] : [{ x: px - spread, y: py, id: 1 }, { x: px + spread, y: py, id: 2 }] });
    const pinched = await state();
    await touch('touchStart', 20);
    await touch('touchMove', 40);
    await touch('touchMove', 60);
    await touch('touchEnd', 0);
    const after = await state();
    assert.ok(after.scale > pinched.scale * 2, `a pinch zoomed by ${after.scale / pinched.scale}`);
    await page.close();
  });

  // The file button and a file dropped on the page, with a DATOS of portico's
  // and one that the programs refuse.
  describe('a DATOS file of the visitor', () => {
    let dir;
    before(() => {
      dir = mkdtempSync(join(tmpdir(), 'portico-open-'));
      writeFileSync(join(dir, 'obra.dat'), nativeWorkedExample().datos);
      // Bar 14 names node 13, which the file does not hold.
      const broken = nativeWorkedExample().datos.toString('latin1').replace(/ 11  12 2( +)\r\n/, ' 11  13 2$1\r\n');
      assert.notEqual(broken, nativeWorkedExample().datos.toString('latin1'));
      writeFileSync(join(dir, 'roto.dat'), Buffer.from(broken, 'latin1'));
    });
    after(() => rmSync(dir, { recursive: true, force: true }));

    async function opened(page) {
      return page.evaluate(async () => {
        await window.portico.opening;
        const o = window.portico.opened;
        const text = (blob) => (blob ? blob.text() : '');
        return {
          name: o.name,
          picture: await text(o.picture),
          pictureError: document.getElementById('picture-error').hidden ? '' : document.getElementById('picture-error').textContent,
          report: await text(o.analysis.report),
          diagrams: await text(o.analysis.diagrams),
          analysisError: document.getElementById('analysis-error').hidden ? '' : document.getElementById('analysis-error').textContent,
          status: document.getElementById('status').textContent,
        };
      });
    }
    const residual = /^ *Residuo de K.u = f: .*$/m;

    // The views of the diagrams shared among as many workers as the machine
    // has the cores for: on 2 cores the analysis's worker draws all four, on
    // 3 it has a helper that draws two of them (on this machine's, two
    // helpers draw three, as the other tests show). The same diagrams.
    for (const { cores, helped } of [{ cores: 2, helped: 0 }, { cores: 3, helped: 2 }]) {
      test(`on a machine of ${cores} cores the analysis's workers draw the views, ${helped} of them by helpers: the same diagrams`, async () => {
        const expected = nativePrograms(dir, 'obra.dat');
        const page = await openPage(siteUrl, undefined, `Object.defineProperty(Navigator.prototype, 'hardwareConcurrency', { get: () => ${cores} });`);
        assert.equal(await page.evaluate(() => navigator.hardwareConcurrency), cores);
        const input = await page.$('#open-file');
        await input.uploadFile(join(dir, 'obra.dat'));
        const shown = await opened(page);
        assert.equal(shown.report.replace(residual, ''), expected.report.replace(residual, ''));
        assert.ok(shown.diagrams === expected.diagrams, 'the diagrams are those of portico-calc --svg');
        assert.equal(await page.evaluate(() => window.portico.stats.helperViews), helped);
        // The workers started ahead for the next results (the picture's, the
        // analysis's and a helper's on 3 cores), besides the two viewers.
        const count = 2 + (cores >= 3 ? 3 : 2);
        for (let i = 0; i < 100 && page.workers().length !== count; ++i) await new Promise((resolve) => setTimeout(resolve, 100));
        assert.equal(page.workers().length, count);
        await page.close();
      });
    }

    test('the file button: the picture and the report of portico-svg and portico-calc', async () => {
      const expected = nativePrograms(dir, 'obra.dat');
      assert.ok(expected.picture && expected.report);
      const page = await openPage(siteUrl);
      const input = await page.$('#open-file');
      await input.uploadFile(join(dir, 'obra.dat'));
      const shown = await opened(page);
      assert.equal(shown.name, 'obra.dat');
      assert.equal(shown.picture, expected.picture);
      assert.equal(shown.report.replace(residual, ''), expected.report.replace(residual, ''));
      assert.match(shown.status, /obra\.dat/);
      assert.equal((await viewerShows(page, 'picture')).draws > 0, true);
      const svg = await download(page, '#svg-link');
      assert.equal(svg.name, 'obra.dat.svg');
      assert.equal(svg.bytes.toString('utf8'), expected.picture);
      // The run in the terminal goes on meanwhile.
      assert.deepEqual(await page.evaluate(() => window.portico.screenRows()[0]), 'T\u00edtulo general =');
      await page.close();
    });

    test('a file dropped on the page that the programs refuse: their messages', async () => {
      const expected = nativePrograms(dir, 'roto.dat');
      assert.match(expected.pictureError, /^portico-svg: roto\.dat:\d+: /);
      assert.match(expected.reportError, /^portico-calc: roto\.dat:\d+: /);
      const page = await openPage(siteUrl);
      const bytes = [...readFileSync(join(dir, 'roto.dat'))];
      await page.evaluate((data) => {
        const transfer = new DataTransfer();
        transfer.items.add(new File([new Uint8Array(data)], 'roto.dat'));
        document.getElementById('help').dispatchEvent(new DragEvent('drop', { dataTransfer: transfer, bubbles: true, cancelable: true }));
      }, bytes);
      const shown = await opened(page);
      assert.equal(shown.pictureError, `Sin dibujo: ${expected.pictureError}`);
      assert.equal(shown.analysisError, `Sin cálculo: ${expected.reportError}`);
      await page.close();
    });
  });

  test('the accessibility tree holds the current prompt and the answer typed; every control has a name', async () => {
    const page = await openPage(siteUrl);
    // The first prompt is read from the page's live region.
    await page.waitForFunction(() => document.getElementById('spoken').textContent === 'T\u00edtulo general =');
    assert.equal(await page.$eval('#spoken', (e) => e.getAttribute('aria-live')), 'polite');
    await takeSteps(page, [type('PORTICO')]);
    await page.waitForFunction(() => document.querySelector('.xterm-accessibility-tree')?.textContent.includes('PORTICO'));
    const tree = await page.accessibility.snapshot({ interestingOnly: false });
    const nodes = [];
    const walk = (node) => { nodes.push(node); for (const child of node.children ?? []) walk(child); };
    walk(tree);
    assert.ok(nodes.some((node) => /T\u00edtulo general = PORTICO/.test(node.name ?? '')),
      'the prompt and the echoed answer are in the tree');
    const input = nodes.find((node) => node.role === 'textbox' && node.focused);
    assert.equal(input?.name, 'Entrada del terminal');
    await page.evaluate(() => { for (const e of document.querySelectorAll('[hidden]')) e.hidden = false; });
    const unnamed = await page.evaluate(() => [...document.querySelectorAll('a, button, input, [tabindex="0"], pre')]
      .filter((e) => !(e.getAttribute('aria-label') || e.labels?.[0]?.textContent || e.textContent).trim())
      .map((e) => e.outerHTML.slice(0, 80)));
    assert.deepEqual(unnamed, []);
    // The focus ring of the terminal is not clipped by its sideways scroll:
    // the frame around it has room for the ring.
    const ring = await page.evaluate(() => {
      const terminal = getComputedStyle(document.getElementById('terminal'));
      document.getElementById('terminal').querySelector('textarea').focus();
      const style = getComputedStyle(document.getElementById('terminal'));
      return { reach: parseFloat(style.outlineWidth) + parseFloat(style.outlineOffset), room: parseFloat(getComputedStyle(document.getElementById('screen')).paddingRight), shown: terminal.outlineStyle };
    });
    assert.ok(ring.reach > 0 && ring.room >= ring.reach, `a ring of ${ring.reach} px in ${ring.room} px`);
    await page.close();
  });

  test('Ctrl+C with text selected copies it and the run goes on; then Ctrl+C is the break', async () => {
    const page = await openPage(siteUrl);
    await browser.defaultBrowserContext().overridePermissions(new URL(siteUrl).origin, ['clipboard-read', 'clipboard-sanitized-write']);
    await page.evaluate(() => window.portico.terminal.select(0, 0, 14));
    await takeSteps(page, [ctrl('C')]);
    await page.waitForFunction(() => window.portico.stats.copies === 1);
    assert.equal(await page.evaluate(() => navigator.clipboard.readText()), 'T\u00edtulo general');
    await page.evaluate(() => window.portico.terminal.clearSelection());
    const steps = [...answer('general =', 'T'), wait('pisos ='), ctrl('C')];
    await takeSteps(page, steps);
    const end = await runEnd(page);
    assertSameRun(end, runNative(steps));
    assert.equal(end.status, 130);
    await page.close();
  });

  test('a break before anything was written: the page says DATOS is empty and offers no download', async () => {
    const steps = [wait('general ='), ctrl('C')];
    const expected = runNative(steps);
    assert.equal(expected.datos.length, 0);
    const { page, end } = await runInPage(siteUrl, steps);
    assertSameRun(end, expected);
    assert.match(end.message, /DATOS está vacío/);
    assert.equal(end.datosOffered, false);
    assert.equal(await page.evaluate(() => !document.getElementById('datos-empty').hidden), true);
    await page.close();
  });

  test('leaving the page in the middle of a run asks first; before anything was typed it does not', async () => {
    const fresh = await openPage(siteUrl);
    let freshAsked = false;
    fresh.on('dialog', (dialog) => { freshAsked = true; dialog.accept(); });
    await fresh.close({ runBeforeUnload: true });
    await new Promise((resolve) => setTimeout(resolve, 300));
    assert.equal(freshAsked, false);
    const page = await openPage(siteUrl);
    await takeSteps(page, [type('P')]);
    const asked = new Promise((resolve) => page.once('dialog', (dialog) => { resolve(dialog.type()); dialog.accept(); }));
    await page.close({ runBeforeUnload: true });
    assert.equal(await asked, 'beforeunload');
  });

  test('the content security policy is in force, and a whole run breaches it nowhere; nothing is missing', async () => {
    const { page } = await runInPage(siteUrl, workedExample);
    await viewerShows(page, 'diagrams');
    const found = await page.evaluate(() => ({
      violations: window.cspViolations,
      policy: document.querySelector('meta[http-equiv="Content-Security-Policy"]').content,
    }));
    assert.deepEqual(found.violations, []);
    assert.match(found.policy, /default-src 'none'/);
    // Every request of the page was answered (its icon too, when the browser asks for it).
    assert.deepEqual(page.failedRequests, []);
    // A script the page did not bring is refused, and says so.
    await page.evaluate(() => {
      const script = document.createElement('script');
      script.textContent = 'window.injected = true;';
      document.body.append(script);
    });
    await page.waitForFunction(() => window.cspViolations.length > 0);
    assert.equal(await page.evaluate(() => window.injected), undefined);
    assert.match((await page.evaluate(() => window.cspViolations))[0], /^script-src/);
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
