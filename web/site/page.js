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
  // The labels that the terminal gives its parts, in the page's language.
  Terminal.strings.promptLabel = 'Entrada del terminal';
  Terminal.strings.tooMuchOutput = 'Demasiado texto para leerlo en voz alta: recorra las filas a mano';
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
  // drawn (from the terminal's key event to its echo parsed by the terminal);
  // the tones played and the selections copied; the stages of the results
  // made last (and when each began), and when their picture, their report
  // and the whole of their analysis (the diagrams with it) were shown; the
  // views of the diagrams that the analysis's helpers drew.
  const stats = { runStart: 0, firstPrompt: 0, echoes: [], tones: 0, stages: [], copies: 0,
    pictureShown: 0, reportShown: 0, analysisShown: 0, helperViews: 0 };

  const encoder = new TextEncoder();
  let input = [];         // what the terminal sent, not yet taken by the program
  let wake = null;        // ends the program's wait for a key
  let keyAt = 0;          // when the last key came, while its echo is pending
  let audio = null;
  let running = false;
  let busy = false;       // a picture or an analysis under way
  let typed = false;      // something was typed in the run under way
  let urls = [];

  terminal.onData((data) => {
    if (!running) return;
    typed = true;
    input.push(encoder.encode(data));
    keyAt = performance.now();
    if (wake) wake();
  });
  // Ctrl+C with text selected in the terminal copies it, and the run goes on;
  // without a selection it is the break, sent as the key.
  terminal.attachCustomKeyEventHandler((event) => {
    const copy = event.ctrlKey && !event.altKey && !event.metaKey && event.key.toLowerCase() === 'c';
    if (!copy || !terminal.hasSelection()) return true;
    if (event.type === 'keydown') {
      const text = terminal.getSelection();
      stats.copies += 1;
      if (navigator.clipboard) navigator.clipboard.writeText(text).catch(() => document.execCommand('copy'));
      else document.execCommand('copy');
    }
    return false;
  });
  // The keys that a phone's keyboard lacks, as buttons: each sends what the
  // key sends, and the terminal keeps the focus (and the phone its keyboard).
  for (const button of document.querySelectorAll('#keys [data-key]')) {
    button.addEventListener('pointerdown', (event) => event.preventDefault());
    button.addEventListener('click', () => {
      terminal.input(button.dataset.key === 'escape' ? '\x1b' : '\x03', true);
      terminal.focus();
    });
  }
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

  // A screen reader hears each prompt and each echoed answer: the terminal's
  // screen-reader mode, turned on once the first prompt is up (its set-up
  // then does not delay it), the first prompt itself read from a live region
  // of the page's.
  function readAloud() {
    if (!terminal.options.screenReaderMode) terminal.options.screenReaderMode = true;
    const buffer = terminal.buffer.active;
    const line = buffer.getLine(buffer.viewportY + buffer.cursorY);
    $('spoken').textContent = line ? line.translateToString(true).trim() : '';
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
    if (!stats.firstPrompt) {
      stats.firstPrompt = performance.now();
      setTimeout(() => {
        readAloud();
        // What a run's end needs, loaded and compiled while the visitor types.
        prepareWorkers();
      }, 0);
    }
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
    if (end.status === 130 && end.datos.length === 0) {
      return 'Detenido con Ctrl+C antes de escribir nada: DATOS está vacío.';
    }
    if (end.status === 130) {
      return 'Detenido con Ctrl+C: DATOS está incompleto; guarda lo que se escribió hasta entonces.';
    }
    const buffer = terminal.buffer.active;
    const line = buffer.getLine(buffer.viewportY + buffer.cursorY);
    const report = line ? line.translateToString(true).trim() : '';
    if (end.datos.length === 0) return `Terminado por un error (${report}) antes de escribir nada: DATOS está vacío.`;
    return `Terminado por un error (${report}): DATOS está incompleto; guarda lo que se escribió hasta entonces.`;
  }

  // ---- The workers: each started from the text of a function that worker.js
  // and portico-calc.js define (a blob: URL), which keeps a page opened from
  // disk working. Both scripts are loaded once the first prompt is up, beside
  // the dialogue rather than before it.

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
  const workerScripts = () => Promise.all([loadScript('worker.js'), loadScript('portico-calc.js')])
    .then((loaded) => loaded.every(Boolean));

  function startWorker(source) {
    const url = URL.createObjectURL(new Blob([source], { type: 'text/javascript' }));
    const worker = new Worker(url);
    URL.revokeObjectURL(url);
    return worker;
  }

  // The views of the diagrams that the analysis's worker draws, and those
  // that each of its helpers draws beside it, as many helpers as the
  // machine has the cores for: the deformed shape (with the report), the
  // moment, and the shear with the axial force each take about as long.
  const cores = navigator.hardwareConcurrency || 1;
  const [kOwnViews, ...kHelpersViews] = cores >= 4 ? [[0], [1], [2, 3]] : cores >= 3 ? [[0, 2], [1, 3]] : [[0, 1, 2, 3]];

  // A worker per job, started ahead so that its program is compiled by the
  // time a run ends (the picture's, the analysis's and its helpers'), and
  // ended with its job so that its memory goes.
  const spareWorkers = [];
  const kSpareWorkers = 2 + kHelpersViews.length;
  async function jobWorker() {
    if (!(await workerScripts())) throw new Error('faltan worker.js o portico-calc.js');
    return spareWorkers.pop() ?? startWorker(`(${porticoJobWorker})(${porticoCalcProgram});`);
  }
  function prepareWorkers() {
    workerScripts().then((loaded) => {
      while (loaded && spareWorkers.length < kSpareWorkers) {
        spareWorkers.push(startWorker(`(${porticoJobWorker})(${porticoCalcProgram});`));
      }
    });
  }

  // ---- The progress line: the stage under way and the time since the job began.

  const stageNames = {
    drawing: 'Dibujando el pórtico',
    analysis: 'Calculando el pórtico por el método de rigidez',
    report: 'Escribiendo el informe',
    diagrams: 'Dibujando los diagramas',
    summary: 'Buscando la carga crítica y los periodos propios',
    showing: 'Mostrando los resultados',
  };
  const progress = {
    timer: 0,
    started: 0,
    stage(name) {
      $('progress-stage').textContent = `${stageNames[name]}…`;
      $('progress').hidden = false;
      stats.stages.push({ name, at: performance.now() - this.started });
    },
    begin() {
      this.started = performance.now();
      stats.stages = [];
      clearInterval(this.timer);
      const tick = () => {
        $('progress-time').textContent = `${((performance.now() - this.started) / 1000).toFixed(1).replace('.', ',')} s`;
      };
      tick();
      this.timer = setInterval(tick, 100);
    },
    end() {
      clearInterval(this.timer);
      $('progress').hidden = true;
    },
  };

  // ---- The viewer: a picture drawn by its own worker onto a canvas of the
  // size of the view, zoomed with the wheel, a pinch, the keys + and - or the
  // buttons, moved by dragging or with the arrows.

  const kMaxScale = 40;
  function createViewer(figure) {
    const box = figure.querySelector('.viewer');
    box.replaceChildren();
    const canvas = document.createElement('canvas');
    box.append(canvas);
    const worker = startWorker(`(${porticoViewerWorker})();`);
    const state = { size: null, scale: 1, x: 0, y: 0, fit: 1, draws: 0 };
    let firstDraw;
    const drawn = new Promise((resolve) => { firstDraw = resolve; });
    const post = () => {
      if (!state.size) return;
      worker.postMessage({ view: { width: box.clientWidth, height: box.clientHeight,
        ratio: window.devicePixelRatio || 1, scale: state.scale, x: state.x, y: state.y } });
    };
    const fit = () => {
      const { width, height } = state.size;
      state.fit = Math.min(box.clientWidth / width, box.clientHeight / height);
      state.scale = state.fit;
      state.x = (box.clientWidth - width * state.scale) / 2;
      state.y = (box.clientHeight - height * state.scale) / 2;
      post();
    };
    const zoom = (factor, px = box.clientWidth / 2, py = box.clientHeight / 2) => {
      if (!state.size) return;
      const scale = Math.min(kMaxScale, Math.max(state.fit / 2, state.scale * factor));
      const k = scale / state.scale;
      state.x = px - (px - state.x) * k;
      state.y = py - (py - state.y) * k;
      state.scale = scale;
      post();
    };
    const pan = (dx, dy) => { state.x += dx; state.y += dy; post(); };
    worker.onmessage = ({ data }) => {
      if (data.size) {
        state.size = data.size;
        state.times = data.times;
        const wide = box.clientWidth;
        box.style.height = `${Math.round(Math.min(window.innerHeight * 0.75, Math.max(220, wide * data.size.height / data.size.width)))}px`;
        fit();
      } else if (data.drawn !== undefined) {
        state.draws += 1;
        state.lastDraw = data.drawn;
        state.drawnView = data.view;  // a resize or a zoom after it may be on its way
        firstDraw();
      }
    };
    const offscreen = canvas.transferControlToOffscreen();

    const pointers = new Map();
    const onDown = (e) => {
      box.setPointerCapture(e.pointerId);
      pointers.set(e.pointerId, { x: e.clientX, y: e.clientY });
    };
    const onMove = (e) => {
      const was = pointers.get(e.pointerId);
      if (!was) return;
      const now = { x: e.clientX, y: e.clientY };
      if (pointers.size === 2) {
        const other = [...pointers.entries()].find(([id]) => id !== e.pointerId)[1];
        const rect = box.getBoundingClientRect();
        const before = Math.hypot(was.x - other.x, was.y - other.y);
        const after = Math.hypot(now.x - other.x, now.y - other.y);
        if (before > 0) zoom(after / before, (now.x + other.x) / 2 - rect.left, (now.y + other.y) / 2 - rect.top);
      } else if (pointers.size === 1) {
        pan(now.x - was.x, now.y - was.y);
      }
      pointers.set(e.pointerId, now);
    };
    const onUp = (e) => pointers.delete(e.pointerId);
    box.addEventListener('pointerdown', onDown);
    box.addEventListener('pointermove', onMove);
    box.addEventListener('pointerup', onUp);
    box.addEventListener('pointercancel', onUp);
    box.addEventListener('wheel', (e) => {
      e.preventDefault();
      const rect = box.getBoundingClientRect();
      zoom(Math.exp(-e.deltaY * (e.deltaMode === 1 ? 0.05 : 0.002)), e.clientX - rect.left, e.clientY - rect.top);
    }, { passive: false });
    box.addEventListener('keydown', (e) => {
      const step = 40;
      const keys = { '+': () => zoom(1.25), '=': () => zoom(1.25), '-': () => zoom(0.8), 0: fit,
        ArrowLeft: () => pan(step, 0), ArrowRight: () => pan(-step, 0), ArrowUp: () => pan(0, step), ArrowDown: () => pan(0, -step) };
      if (keys[e.key]) { e.preventDefault(); keys[e.key](); }
    });
    const resize = new ResizeObserver(() => { if (state.size) post(); });
    resize.observe(box);

    return {
      state,
      drawn,
      zoom,
      pan,
      fit,
      show(svg) {
        worker.postMessage({ canvas: offscreen, svg }, [offscreen]);
        return drawn;
      },
      close() {
        resize.disconnect();
        worker.terminate();
        box.replaceChildren();
      },
    };
  }

  const viewers = {};
  for (const figure of document.querySelectorAll('.viewer-figure')) {
    for (const button of figure.querySelectorAll('[data-zoom]')) {
      button.addEventListener('click', () => {
        const viewer = viewers[figure.id];
        if (!viewer) return;
        const how = button.dataset.zoom;
        if (how === 'in') viewer.zoom(1.5);
        else if (how === 'out') viewer.zoom(1 / 1.5);
        else viewer.fit();
      });
    }
  }
  function showInViewer(id, svg) {
    viewers[id]?.close();
    viewers[id] = createViewer($(id));
    return viewers[id].show(svg);
  }
  function closeViewers() {
    for (const id of Object.keys(viewers)) {
      viewers[id].close();
      delete viewers[id];
    }
  }

  // ---- The picture and the analysis of a DATOS, from its worker.

  function showPicture(picture, name) {
    const figure = $('picture');
    const pictureError = $('picture-error');
    if (picture.svg) {
      offer($('svg-link'), picture.svg, 'image/svg+xml', `${name}.svg`);
      $('svg-link').hidden = false;
      figure.hidden = false;
      pictureError.hidden = true;
      return showInViewer('picture', picture.svg);
    }
    $('svg-link').hidden = true;
    figure.hidden = true;
    pictureError.textContent = `Sin dibujo: ${picture.error}`;
    pictureError.hidden = false;
    return Promise.resolve();
  }

  // The analysis in two parts, each shown as it comes: the report as soon as
  // it is written, while the diagrams are drawn; then the diagrams and the
  // summary (or why there is no analysis, the report never shown then).
  function showReport(part) {
    const section = $('analysis');
    section.hidden = false;
    $('analysis-error').hidden = true;
    $('analysis-links').hidden = false;
    $('diagrams-link').hidden = true;
    $('summary').hidden = true;
    $('diagrams').hidden = true;
    $('report').hidden = false;
    $('report').textContent = part.reportStart;
    $('report-note').hidden = true;
    if (part.reportCut) {
      const lines = part.reportStart.split('\n').length - 1;
      $('report').textContent = part.reportStart.slice(0, part.reportStart.lastIndexOf('\n') + 1);
      $('report-note').textContent = `Se muestran las ${lines.toLocaleString('es')} primeras líneas del informe; el informe entero está en «Descargar el informe».`;
      $('report-note').hidden = false;
    }
    offer($('report-link'), part.report, 'text/plain;charset=utf-8', 'informe.txt');
  }

  function showAnalysis(analysis) {
    const section = $('analysis');
    section.hidden = !analysis;
    if (!analysis) return Promise.resolve();
    const failed = analysis.error !== '';
    $('analysis-error').textContent = failed ? `Sin cálculo: ${analysis.error}` : '';
    $('analysis-error').hidden = !failed;
    $('analysis-links').hidden = failed;
    $('diagrams-link').hidden = failed;
    $('report').hidden = failed;
    $('diagrams').hidden = failed;
    $('summary').hidden = failed;
    if (failed) {
      $('report-note').hidden = true;
      return Promise.resolve();
    }
    $('summary').textContent = analysis.summary;
    offer($('diagrams-link'), analysis.diagrams, 'image/svg+xml', 'diagramas.svg');
    return showInViewer('diagrams', analysis.diagrams);
  }

  // One job of a worker: resolves once it is done, having handed each of its
  // messages to receive (and the worker to started, as it begins).
  async function workerJob(job, receive, started = () => {}) {
    const worker = await jobWorker();
    try {
      await new Promise((resolve, reject) => {
        worker.onmessage = ({ data }) => {
          if (data.done) resolve();
          else if (data.failed) reject(new Error(data.failed));
          else receive(data);
        };
        worker.onerror = (e) => reject(new Error(e.message));
        worker.postMessage(job);
        started(worker);
      });
    } finally {
      worker.terminate();
    }
  }

  // Draws DATOS and, when asked, analyses it, side by side; resolves with
  // what was shown.
  async function examine(datos, name, shownName, analyse) {
    progress.begin();
    stats.helperViews = 0;
    progress.stage('drawing');
    const result = { picture: null, pictureError: '', analysis: null, times: {} };
    const started = performance.now();
    const shown = [];
    const drawing = workerJob({ datos, name: shownName, draw: true }, (data) => {
      if (!data.picture) return;
      result.picture = data.picture.svg;
      result.pictureError = data.picture.error;
      shown.push(showPicture(data.picture, name).then(() => {
        result.times.picture = performance.now() - started;
        stats.pictureShown = performance.now();
      }));
    });
    let report = { report: null, reportStart: '', reportCut: false };
    // The analysis's worker, and its helpers' views handed on to it once
    // both are there (none from a helper that failed).
    let analyst = null;
    const handed = [];
    const handOn = () => {
      if (!analyst) return;
      for (const views of handed.splice(0)) {
        analyst.postMessage({ otherViews: views }, (views ?? []).map((view) => view.svg.buffer));
      }
    };
    const helpers = [];
    for (const views of analyse ? kHelpersViews : []) {
      let helped = null;
      workerJob({ datos, name: shownName, views }, (data) => {
        if (data.views) helped = data.views;
      }, (worker) => { helpers.push(worker); }).then(() => helped, () => null).then((drawn) => {
        stats.helperViews += drawn?.length ?? 0;
        handed.push(drawn);
        handOn();
      });
    }
    const analysing = !analyse ? Promise.resolve() : workerJob({ datos, name: shownName, analyse: true,
      views: kOwnViews, others: kHelpersViews.length }, (data) => {
      if (data.stage) progress.stage(data.stage);
      else if (data.report) {
        report = data.report;
        showReport(report);
        result.times.report = performance.now() - started;
        stats.reportShown = performance.now();
      } else if (data.analysis) {
        progress.stage('showing');
        const failed = data.analysis.error !== '';
        result.analysis = { ...(failed ? { report: null, reportStart: '', reportCut: false } : report), ...data.analysis };
        shown.push(showAnalysis(result.analysis).then(() => {
          result.times.analysis = performance.now() - started;
          stats.analysisShown = performance.now();
        }));
      }
    }, (worker) => {
      analyst = worker;
      handOn();
    }).finally(() => {
      // Their work done or not wanted (a file refused).
      for (const helper of helpers) helper.terminate();
    });
    try {
      await Promise.all([drawing, analysing]);
      if (!analyse) showAnalysis(null);
      await Promise.all(shown);
    } finally {
      // The next ones compiled and warmed up ahead, for a file opened next:
      // once the viewers have read and drawn what they show, which the
      // compilation would slow down.
      setTimeout(prepareWorkers, 0);
    }
    progress.end();
    return result;
  }

  // The loader's hook that instantiates the module that the program's script
  // has compiled (the promise it names), instead of fetching a wasm file.
  const instantiateFrom = (compiled, onError) => (imports, receive) => {
    compiled
      .then((module) => WebAssembly.instantiate(module, imports).then((instance) => receive(instance, module)))
      .catch(onError);
    return {};
  };

  // The program's script runs as soon as it has come (async), so that its
  // wasm is inflated and compiled while xterm.js loads: it may come after
  // this one.
  const programLoaded = typeof createPortico === 'function' ? Promise.resolve()
    : new Promise((resolve) => $('program-script').addEventListener('load', resolve, { once: true }));

  let finished;  // settles with the end of the run under way
  const page = {};

  // What DATOS gives, shown under the terminal: its download (named name),
  // its picture and, when asked, its analysis; the messages name the file
  // shownName, as the programs on the command line would.
  async function showResults(datos, name, shownName, complete, analyse) {
    const datosLink = $('datos-link');
    const empty = datos.length === 0;
    datosLink.hidden = empty;
    $('datos-empty').hidden = !empty;
    if (!empty) {
      offer(datosLink, datos, 'application/octet-stream', name);
      datosLink.textContent = complete ? `Descargar ${shownName}` : `Descargar ${shownName} (incompleto)`;
    }
    $('result').hidden = false;
    busy = true;
    try {
      return await examine(datos, name, shownName, analyse).catch((error) => ({
        picture: null, pictureError: `fallo interno: ${error.message}`, analysis: analyse ? {
          report: null, diagrams: null, reportStart: '', reportCut: false, summary: '',
          error: `fallo interno: ${error.message}` } : null,
        times: {} }));
    } finally {
      busy = false;
    }
  }

  async function runEnded(end) {
    running = false;
    terminal.options.disableStdin = true;
    await drawn();
    const complete = end.status === 0;
    $('status').textContent = describe(end);
    const shown = await showResults(end.datos, complete ? 'DATOS' : 'DATOS-incompleto', 'DATOS', complete, complete);
    Object.assign(end, shown);
    $('status').focus();
    finished.resolve(end);
  }

  Object.assign(page, { write, takeInput, waitForInput, tone, runEnded });

  async function start() {
    for (const url of urls) URL.revokeObjectURL(url);
    urls = [];
    closeViewers();
    $('result').hidden = true;
    input = [];
    typed = false;
    keyAt = 0;
    stats.firstPrompt = 0;
    stats.echoes = [];
    stats.tones = 0;
    // The first run has the terminal as it was opened: nothing to reset.
    if (window.portico) terminal.reset();
    terminal.options.disableStdin = false;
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
    await programLoaded;
    const program = await createPortico({
      instantiateWasm: instantiateFrom(porticoWasmModule, fail),
      porticoPage: page,
      onAbort: fail,
    });
    program._porticoRun();
    terminal.focus();
    return ended;
  }

  $('again').addEventListener('click', () => { window.portico.run = start(); });

  // A DATOS of the visitor's, from the file button or dropped on the page: its
  // picture and its analysis, as portico-svg and portico-calc give them. The
  // file is read here; nothing is sent anywhere.
  async function openFile(file) {
    if (!file) return;
    if (busy) {
      $('status').textContent = `${file.name} no se abre: espere a que estén los resultados que se están haciendo.`;
      return;
    }
    const datos = new Uint8Array(await file.arrayBuffer());
    for (const url of urls) URL.revokeObjectURL(url);
    urls = [];
    closeViewers();
    $('status').textContent = `El fichero ${file.name} (${datos.length.toLocaleString('es')} bytes):`;
    const shown = await showResults(datos, file.name, file.name, true, true);
    $('status').focus();
    window.portico.opened = { name: file.name, datos, ...shown };
  }
  $('open-file').addEventListener('change', (event) => {
    window.portico.opening = openFile(event.target.files[0]);
    event.target.value = '';
  });
  document.addEventListener('dragover', (event) => {
    if (event.dataTransfer?.types.includes('Files')) event.preventDefault();
  });
  document.addEventListener('drop', (event) => {
    if (!event.dataTransfer?.files.length) return;
    event.preventDefault();
    window.portico.opening = openFile(event.dataTransfer.files[0]);
  });

  // Leaving the page in the middle of a run, or while its results are made,
  // asks first.
  window.addEventListener('beforeunload', (event) => {
    if ((running && typed) || busy) {
      event.preventDefault();
      event.returnValue = '';
    }
  });

  window.portico = {
    terminal,
    stats,
    screenRows,
    drawn,
    start,
    viewers,
    run: start(),  // the first run, under way as the page opens
  };
})();
