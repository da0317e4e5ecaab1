// The page around the program: the terminal, the services that the program's
// web host asks of the page (porticoPage), and what the page offers once a run
// is over. Each run is a new instance of the program (createPortico), on the
// same terminal, reset.
(() => {
  'use strict';

  const kRows = 25;
  const kColumns = 80;
  const kToneHz = 800;
  const kToneSeconds = 0.247;

  const $ = (id) => document.getElementById(id);
  const terminal = new Terminal({
    cols: kColumns,
    rows: kRows,
    scrollback: 0,
    fontFamily: 'ui-monospace, "DejaVu Sans Mono", "Liberation Mono", Menlo, Consolas, monospace',
    fontSize: window.innerWidth < 700 ? 11 : 15,
    cursorBlink: false,
    theme: { background: '#000000', foreground: '#c0c0c0', cursor: '#c0c0c0' },
  });
  terminal.open($('terminal'));

  // What the benchmark and the tests read: when the page started the program,
  // when it first waited for a key, and how long each typed key took to be
  // drawn (from the terminal's key event to its echo parsed by the terminal),
  // and the tones played.
  const stats = { runStart: 0, firstPrompt: 0, echoes: [], tones: 0 };

  const encoder = new TextEncoder();
  let input = [];         // what the terminal sent, not yet taken by the program
  let wake = null;        // ends the program's wait for a key
  let keyAt = 0;          // when the last key came, while its echo is pending
  let audio = null;
  let running = false;
  let urls = [];

  terminal.onData((data) => {
    if (!running) return;
    input.push(encoder.encode(data));
    keyAt = performance.now();
    if (wake) wake();
  });
  // A page may sound only after the user has acted on it: the first key does.
  terminal.onKey(() => {
    if (!audio && window.AudioContext) audio = new AudioContext();
  });

  function tone() {
    stats.tones += 1;
    if (!audio) return;
    if (audio.state === 'suspended') audio.resume();
    const oscillator = audio.createOscillator();
    const gain = audio.createGain();
    oscillator.type = 'square';
    oscillator.frequency.value = kToneHz;
    gain.gain.value = 0.08;
    oscillator.connect(gain).connect(audio.destination);
    const now = audio.currentTime;
    oscillator.start(now);
    oscillator.stop(now + kToneSeconds);
  }

  function takeInput(max) {
    let size = 0;
    for (const chunk of input) size += chunk.length;
    const bytes = new Uint8Array(Math.min(size, max));
    let at = 0;
    while (input.length > 0 && at < bytes.length) {
      const chunk = input[0];
      const count = Math.min(chunk.length, bytes.length - at);
      bytes.set(chunk.subarray(0, count), at);
      at += count;
      if (count === chunk.length) input.shift();
      else input[0] = chunk.subarray(count);
    }
    return bytes;
  }

  function waitForInput(ms) {
    if (!stats.firstPrompt) stats.firstPrompt = performance.now();
    return new Promise((resolve) => {
      if (input.length > 0) {
        resolve();
        return;
      }
      const done = () => {
        clearTimeout(timer);
        wake = null;
        resolve();
      };
      const timer = setTimeout(done, ms);
      wake = done;
    });
  }

  function write(bytes) {
    const typed = keyAt;
    keyAt = 0;
    terminal.write(bytes, () => {
      if (typed) stats.echoes.push(performance.now() - typed);
    });
  }

  // The terminal's rows as it shows them, without trailing blanks (written
  // or never written).
  function screenRows() {
    const buffer = terminal.buffer.active;
    const rows = [];
    for (let y = 0; y < kRows; ++y) {
      const line = buffer.getLine(buffer.viewportY + y);
      rows.push(line ? line.translateToString(true).replace(/ +$/, '') : '');
    }
    return rows;
  }

  // Everything written so far has reached the terminal's rows.
  const drawn = () => new Promise((resolve) => terminal.write('', resolve));

  function offer(link, bytes, type, name) {
    const url = URL.createObjectURL(new Blob([bytes], { type }));
    urls.push(url);
    link.href = url;
    link.download = name;
    return url;
  }

  function describe(end) {
    if (end.status === 0) return 'Terminado: DATOS está completo.';
    if (end.status === 130) {
      return 'Detenido con Ctrl+C: DATOS está incompleto; guarda lo que se escribió hasta entonces.';
    }
    const buffer = terminal.buffer.active;
    const line = buffer.getLine(buffer.viewportY + buffer.cursorY);
    const report = line ? line.translateToString(true).trim() : '';
    return `Terminado por un error (${report}): DATOS está incompleto; guarda lo que se escribió hasta entonces.`;
  }

  // An image of SVG text, once it has been drawn.
  function showImage(image, url) {
    return new Promise((resolve) => {
      image.onload = image.onerror = resolve;
      image.src = url;
    });
  }

  // The loader's hook that instantiates the module that a program's script
  // has compiled (the promise it names), instead of fetching a wasm file.
  const instantiateFrom = (compiled, onError) => (imports, receive) => {
    compiled
      .then((module) => WebAssembly.instantiate(module, imports).then((instance) => receive(instance, module)))
      .catch(onError);
    return {};
  };

  // A script of the site, loaded once; false when the site has none of that
  // name.
  const scripts = new Map();
  function loadScript(name) {
    if (!scripts.has(name)) {
      scripts.set(name, new Promise((resolve) => {
        const script = document.createElement('script');
        script.src = name;
        script.onload = () => resolve(true);
        script.onerror = () => resolve(false);
        document.body.append(script);
      }));
    }
    return scripts.get(name);
  }

  // portico-calc's analysis of DATOS ({ report, diagrams, summary, error }), or null
  // where the site has no portico-calc.js. Its program is loaded with the
  // first run that completes, and made anew for every analysis.
  async function analyse(datos) {
    if (!(await loadScript('portico-calc.js'))) return null;
    return new Promise((resolve, reject) => {
      createPorticoCalc({
        instantiateWasm: instantiateFrom(porticoCalcWasmModule, reject),
        porticoAnalysed: resolve,
        onAbort: (what) => reject(new Error(String(what))),
      }).then((calc) => {
        const at = calc._malloc(Math.max(1, datos.length));
        calc.HEAPU8.set(datos, at);
        calc._porticoAnalyse(at, datos.length);
        calc._free(at);
      }, reject);
    });
  }

  // The analysis of a run that completed.
  async function showAnalysis(analysis) {
    const section = $('analysis');
    section.hidden = !analysis;
    if (!analysis) return;
    const failed = analysis.error !== '';
    $('analysis-error').textContent = failed ? `Sin cálculo: ${analysis.error}` : '';
    $('analysis-error').hidden = !failed;
    $('analysis-links').hidden = failed;
    $('report').hidden = failed;
    $('diagrams').hidden = failed;
    $('summary').hidden = failed;
    if (failed) return;
    $('summary').textContent = analysis.summary;
    $('report').textContent = analysis.report;
    offer($('report-link'), analysis.report, 'text/plain;charset=utf-8', 'informe.txt');
    const url = offer($('diagrams-link'), analysis.diagrams, 'image/svg+xml', 'diagramas.svg');
    await showImage($('diagrams-image'), url);
  }

  let finished;  // settles with the end of the run under way
  const page = {};

  async function runEnded(end) {
    running = false;
    terminal.options.disableStdin = true;
    await drawn();
    const complete = end.status === 0;
    $('status').textContent = describe(end);
    const datosLink = $('datos-link');
    offer(datosLink, end.datos, 'application/octet-stream', complete ? 'DATOS' : 'DATOS-incompleto');
    datosLink.textContent = complete ? 'Descargar DATOS' : 'Descargar DATOS (incompleto)';
    const svgLink = $('svg-link');
    const figure = $('picture');
    const pictureError = $('picture-error');
    if (end.picture) {
      const url = offer(svgLink, end.picture, 'image/svg+xml', complete ? 'DATOS.svg' : 'DATOS-incompleto.svg');
      await showImage($('picture-image'), url);
      svgLink.hidden = false;
      figure.hidden = false;
      pictureError.hidden = true;
    } else {
      svgLink.hidden = true;
      figure.hidden = true;
      pictureError.textContent = `Sin dibujo: ${end.pictureError}`;
      pictureError.hidden = false;
    }
    end.analysis = complete ? await analyse(end.datos).catch((error) => ({
      report: '', diagrams: '', summary: '', error: `fallo interno: ${error.message}` })) : null;
    await showAnalysis(end.analysis);
    $('result').hidden = false;
    $('status').focus();
    finished.resolve(end);
  }

  Object.assign(page, { write, takeInput, waitForInput, tone, runEnded });

  async function start() {
    for (const url of urls) URL.revokeObjectURL(url);
    urls = [];
    $('result').hidden = true;
    input = [];
    keyAt = 0;
    stats.firstPrompt = 0;
    stats.echoes = [];
    stats.tones = 0;
    terminal.reset();
    terminal.options.disableStdin = false;
    terminal.focus();
    let settle;
    const ended = new Promise((resolve, reject) => { settle = { resolve, reject }; });
    finished = settle;
    running = true;
    stats.runStart = performance.now();
    // A program that cannot start or stops in a fault: the page says so.
    const fail = (what) => {
      running = false;
      terminal.options.disableStdin = true;
      $('status').textContent = `El programa se detuvo por un fallo interno: ${what}`;
      $('result').hidden = false;
      settle.reject(new Error(String(what)));
    };
    const program = await createPortico({
      instantiateWasm: instantiateFrom(porticoWasmModule, fail),
      porticoPage: page,
      onAbort: fail,
    });
    program._porticoRun();
    return ended;
  }

  $('again').addEventListener('click', () => { window.portico.run = start(); });

  window.portico = {
    terminal,
    stats,
    screenRows,
    drawn,
    start,
    run: start(),  // the first run, under way as the page opens
  };
})();
