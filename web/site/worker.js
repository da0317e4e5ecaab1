// What the page's workers run, away from the terminal. Each function here is
// the whole of a worker: the page starts it from its text (a blob: URL), so
// that a page opened from disk, which may not load a worker's script from a
// file, has its workers too.
//
// porticoJobWorker(program): the picture, the analysis or some views of the
// diagrams of one DATOS (the page runs them side by side, each in a worker
// of its own). Started ahead, it warms its program up on a small frame of
// the program's own before it takes the job.
//   in:  { datos (Uint8Array), name, draw } for the picture;
//        { datos, name, analyse, views, others } for the analysis and the
//        diagrams, this worker drawing the views of the indices in views (0
//        the deformed shape, 1 the moment, 2 the shear, 3 the axial force),
//        then taking others messages { otherViews }, each with the views of
//        another worker (null for none): the views that no worker drew are
//        drawn here;
//        { datos, name, views } for those views, to hand to another worker.
//   out: { stage } before each stage ("drawing", "analysis", "report",
//        "diagrams", "summary"); { picture: { svg (Blob or null), error } } when asked to
//        draw; when asked to analyse, { report: { report (Blob), reportStart,
//        reportCut } } as soon as the report is written (reportStart its first
//        characters, reportCut whether it goes on), then { analysis: {
//        diagrams (Blob), summary, error } } (an error with no report before
//        it when the file or its structure is refused); { views: [{ index,
//        svg (Uint8Array), dropped }] } when asked for views alone (none for a
//        file refused); then { done }.
//
// porticoViewerWorker(): draws an SVG of the programs onto the canvas it is
// given, at the size of the view and at the zoom asked, so that a picture of
// megabytes is never decoded whole at its full size on the page.
//   in:  { canvas (OffscreenCanvas), svg (Blob) } once, then
//        { view: { width, height, ratio, scale, x, y } } (CSS px; the picture's
//        point (0, 0) at (x, y), scale CSS px per unit of the picture)
//   out: { size: { width, height } } once read; { drawn: ms, view } after each
//        view, with the view it drew.

/* exported porticoJobWorker, porticoViewerWorker */

function porticoJobWorker(program) {
  'use strict';
  const { create, wasm } = program();
  const kReportStart = 200000;  // characters of the report that the page shows

  const make = (hooks) => create({
    instantiateWasm(imports, receive) {
      wasm.then((module) => WebAssembly.instantiate(module, imports).then((instance) => receive(instance, module)));
      return {};
    },
    ...hooks,
  });

  // An instance of the program with the bytes of DATOS and its name in its
  // memory, for the calls of run(fn, ...more): fn's arguments the bytes,
  // their size and the name (or not, without a name), then more. What the
  // program hands goes to the functions of hooks.
  async function load(datos, name, hooks) {
    const calc = await make(hooks);
    const at = calc._malloc(Math.max(1, datos.length));
    calc.HEAPU8.set(datos, at);
    const nameBytes = new TextEncoder().encode(`${name}\0`);
    const namePtr = calc._malloc(nameBytes.length);
    calc.HEAPU8.set(nameBytes, namePtr);
    return {
      calc,
      run: (fn, withName, ...more) => (withName ? calc[fn](at, datos.length, namePtr, ...more)
        : calc[fn](at, datos.length, ...more)),
    };
  }
  // The views of the diagrams as the program takes them: a bit a view.
  const maskOf = (views) => views.reduce((mask, index) => mask | (1 << index), 0);

  // The warm-up, on an instance of its own (a job's starts afresh); a
  // program that fails it still takes the job, which says why.
  const warmedUp = new Promise((resolve) => {
    make({ onAbort: () => resolve() }).then((calc) => {
      try {
        calc._porticoWarmUp();
      } finally {
        resolve();
      }
    }).catch(() => resolve());
  });

  // The views that other workers drew, as the page hands them on: a list
  // from each (null from one that drew none).
  const othersHanded = [];
  let otherCame = () => {};
  const others = async (count) => {
    while (othersHanded.length < count) await new Promise((resolve) => { otherCame = resolve; });
    return othersHanded.flatMap((views) => views ?? []);
  };

  async function job(work) {
    const stage = (name) => self.postMessage({ stage: name });
    if (work.draw) {
      stage('drawing');
      let drawn = null;
      const { run } = await load(work.datos, work.name, { porticoDrawn: (r) => { drawn = r; } });
      run('_porticoDraw', true);
      self.postMessage({ picture: {
        svg: drawn.picture.length > 0 ? new Blob([drawn.picture], { type: 'image/svg+xml' }) : null,
        error: drawn.error,
      } });
    }
    if (work.analyse) {
      stage('analysis');
      const reported = ({ report }) => {
        // The report's start from as many bytes as its first characters
        // may take (four each, at most).
        const startBytes = report.subarray(0, 4 * kReportStart);
        const start = new TextDecoder().decode(startBytes);
        self.postMessage({ report: {
          report: new Blob([report], { type: 'text/plain;charset=utf-8' }),
          reportStart: start.slice(0, kReportStart),
          reportCut: start.length > kReportStart || startBytes.length < report.length,
        } });
      };
      let analysed = null;
      const { calc, run } = await load(work.datos, work.name, {
        porticoStage: stage, porticoReported: reported, porticoAnalysed: (r) => { analysed = r; } });
      run('_porticoAnalyse', true, maskOf(work.views));
      if (!analysed) {
        // Analysed, its own views drawn: the others', then the whole.
        for (const view of await others(work.others)) {
          const at = calc._malloc(Math.max(1, view.svg.length));
          calc.HEAPU8.set(view.svg, at);
          calc._porticoAddView(view.index, at, view.svg.length, view.dropped);
          calc._free(at);
        }
        calc._porticoFinish();
      }
      const failed = analysed.error !== '';
      self.postMessage({ analysis: {
        diagrams: failed ? null : new Blob([analysed.diagrams], { type: 'image/svg+xml' }),
        summary: analysed.summary,
        error: analysed.error,
      } });
    } else if (work.views) {
      const views = [];
      const { run } = await load(work.datos, work.name, { porticoView: (view) => views.push(view) });
      run('_porticoDrawViews', false, maskOf(work.views));
      self.postMessage({ views }, views.map((view) => view.svg.buffer));
    }
  }

  self.onmessage = async ({ data }) => {
    if (data.otherViews !== undefined) {
      othersHanded.push(data.otherViews);
      otherCame();
      return;
    }
    await warmedUp;
    try {
      await job(data);
      self.postMessage({ done: true });
    } catch (error) {
      self.postMessage({ failed: String(error && error.message || error) });
    }
  };
}

function porticoViewerWorker() {
  'use strict';
  let canvas = null;
  let picture = null;
  let wanted = null;
  let busy = false;

  // ---- Reading the SVG: the elements, their styles (the style sheet's
  // classes, the attributes, inherited from the groups), and the reusable
  // groups and markers of <defs>.
  //
  // What is read is kept in typed arrays, not in an object per element: a
  // large frame's diagrams are some 300,000 paths and 170,000 texts, which as
  // objects made a heap of 100 MB that the engine keeps a while after the
  // worker has ended.

  const kStyleNames = ['fill', 'fill-opacity', 'stroke', 'stroke-width', 'stroke-dasharray', 'stroke-opacity',
    'opacity', 'font-size', 'font-weight', 'font-style', 'font-family', 'text-anchor'];
  const kInherited = new Set(kStyleNames.filter((n) => n !== 'opacity'));

  const entities = { amp: '&', lt: '<', gt: '>', quot: '"', apos: "'" };
  const unescape = (text) => text.replace(/&(#x[0-9a-f]+|#\d+|\w+);/gi, (all, e) => {
    if (e[0] === '#') return String.fromCodePoint(e[1] === 'x' || e[1] === 'X' ? parseInt(e.slice(2), 16) : Number(e.slice(1)));
    return entities[e] ?? all;
  });

  const isSpace = (c) => c === 32 || c === 9 || c === 10 || c === 13;
  // Letters, digits, '_', ':' and '-': the characters of a name.
  const isNameChar = (c) => (c >= 97 && c <= 122) || (c >= 65 && c <= 90) || (c >= 48 && c <= 58) || c === 95 || c === 45;

  // The attributes of the tag text[from, to) (name="value").
  function attributesOf(text, from, to) {
    const attributes = {};
    let i = from;
    for (;;) {
      while (i < to && !isNameChar(text.charCodeAt(i))) i += 1;
      if (i >= to) break;
      const nameAt = i;
      while (i < to && isNameChar(text.charCodeAt(i))) i += 1;
      const name = text.slice(nameAt, i);
      while (i < to && isSpace(text.charCodeAt(i))) i += 1;
      if (text.charCodeAt(i) !== 61) continue;  // '='
      i += 1;
      while (i < to && isSpace(text.charCodeAt(i))) i += 1;
      if (text.charCodeAt(i) !== 34) continue;  // '"'
      const end = text.indexOf('"', i + 1);
      if (end < 0 || end > to) break;
      const value = text.slice(i + 1, end);
      attributes[name] = value.includes('&') ? unescape(value) : value;
      i = end + 1;
    }
    return attributes;
  }

  function styleSheet(text) {
    const classes = {};
    for (const m of text.matchAll(/([^{}]+)\{([^}]*)\}/g)) {
      const declarations = {};
      for (const d of m[2].split(';')) {
        const colon = d.indexOf(':');
        if (colon > 0) declarations[d.slice(0, colon).trim()] = d.slice(colon + 1).trim();
      }
      for (const selector of m[1].split(',')) {
        const name = selector.trim();
        if (name.startsWith('.')) classes[name.slice(1)] = { ...classes[name.slice(1)], ...declarations };
      }
    }
    return classes;
  }

  // Arrays that grow as they are filled.
  const grown = (array, need) => {
    if (need <= array.length) return array;
    const bigger = new array.constructor(Math.max(need, 2 * array.length));
    bigger.set(array);
    return bigger;
  };

  // The kinds of item, and what an item's whole numbers (a, b, c) and reals
  // (r0..r3) hold for each.
  const kPath = 0;    // a: its Path2D (Items.paths); b = 1 when r0..r3 hold its box
  const kShape = 1;   // a, b: its first and its end segment in the geometry; c: its first
  //                     coordinate; r0..r3: its box (left, top, right, bottom)
  const kText = 2;    // a, b: its characters in the text store; r0, r1: x, y; r2: textLength
  const kUse = 3;     // a: the name of the group of <defs>; r0, r1: x, y
  const kMarker = 4;  // a: the name of the marker; r0, r1, r2: where the path ends, its angle there

  // The items of the picture, of a group of <defs> or of a marker, in order.
  class Items {
    constructor() {
      this.count = 0;
      this.kind = new Uint8Array(16);
      this.style = new Uint32Array(16);
      this.matrix = new Uint32Array(16);
      this.ints = new Int32Array(48);
      this.reals = new Float32Array(64);
      this.paths = [];
    }

    add(kind, style, matrix, a = 0, b = 0, c = 0, r0 = 0, r1 = 0, r2 = 0, r3 = 0) {
      const i = this.count++;
      if (i === this.kind.length) {
        this.kind = grown(this.kind, i + 1);
        this.style = grown(this.style, i + 1);
        this.matrix = grown(this.matrix, i + 1);
        this.ints = grown(this.ints, 3 * (i + 1));
        this.reals = grown(this.reals, 4 * (i + 1));
      }
      this.kind[i] = kind;
      this.style[i] = style;
      this.matrix[i] = matrix;
      this.ints[3 * i] = a;
      this.ints[3 * i + 1] = b;
      this.ints[3 * i + 2] = c;
      this.reals[4 * i] = r0;
      this.reals[4 * i + 1] = r1;
      this.reals[4 * i + 2] = r2;
      this.reals[4 * i + 3] = r3;
      return i;
    }

    addPath(path, style, matrix, box = null) {
      this.paths.push(path);
      return box ? this.add(kPath, style, matrix, this.paths.length - 1, 1, 0, box[0], box[1], box[2], box[3])
        : this.add(kPath, style, matrix, this.paths.length - 1);
    }

    // The arrays cut to what they hold.
    trim() {
      const n = this.count;
      this.kind = this.kind.slice(0, n);
      this.style = this.style.slice(0, n);
      this.matrix = this.matrix.slice(0, n);
      this.ints = this.ints.slice(0, 3 * n);
      this.reals = this.reals.slice(0, 4 * n);
    }

    // The same items in other styles.
    restyled(styleFor) {
      const copy = Object.assign(new Items(), this);
      copy.style = this.style.map(styleFor);
      return copy;
    }
  }

  // The segments of the shapes drawn one by one: a code each, and its
  // coordinates (all absolute).
  const kMove = 0;     // x y
  const kLine = 1;     // x y
  const kCubic = 2;    // x1 y1 x2 y2 x y
  const kQuad = 3;     // x1 y1 x y
  const kClose = 4;
  const kEllipse = 5;  // cx cy rx ry
  const kRect = 6;     // x y width height
  const kCoordinates = [2, 2, 6, 4, 0, 4, 4];
  class Geometry {
    constructor() {
      this.segments = 0;
      this.coordinates = 0;
      this.code = new Uint8Array(1024);
      this.at = new Float32Array(4096);
    }

    push(code, v0 = 0, v1 = 0, v2 = 0, v3 = 0, v4 = 0, v5 = 0) {
      this.code = grown(this.code, this.segments + 1);
      this.code[this.segments++] = code;
      const count = kCoordinates[code];
      this.at = grown(this.at, this.coordinates + count);
      const at = this.at;
      const i = this.coordinates;
      if (count > 0) { at[i] = v0; at[i + 1] = v1; }
      if (count > 2) { at[i + 2] = v2; at[i + 3] = v3; }
      if (count > 4) { at[i + 4] = v4; at[i + 5] = v5; }
      this.coordinates += count;
    }
  }

  const kTens = Array.from({ length: 16 }, (_, k) => 10 ** k);

  // Reads the path data d (from its character from to its character to) as
  // absolute segments handed to sink: move(x, y), line(x, y), cubic(x1, y1,
  // x2, y2, x, y), quad(x1, y1, x, y), arc(r, x, y) (from the current point,
  // r the larger radius) and close(). Returns false on data it cannot read.
  function readPath(d, from, to, sink) {
    let i = from;
    let x = 0; let y = 0; let sx = 0; let sy = 0;
    let cx = 0; let cy = 0;  // the last control point, for S and T
    let command = 77;        // 'M'
    let previous = 0;
    const skip = () => {
      while (i < to) {
        const c = d.charCodeAt(i);
        if (isSpace(c) || c === 44) i += 1;
        else break;
      }
    };
    // A number: its digits as a whole number over a power of ten, which is
    // exact (rounded once) for up to 15 digits; others as Number reads them.
    const number = () => {
      skip();
      const start = i;
      let c = d.charCodeAt(i);
      const negative = c === 45;
      if (c === 45 || c === 43) c = d.charCodeAt(++i);
      let whole = 0;
      let digits = 0;
      let decimals = 0;
      while (c >= 48 && c <= 57) { whole = 10 * whole + (c - 48); digits += 1; c = d.charCodeAt(++i); }
      if (c === 46) {
        c = d.charCodeAt(++i);
        while (c >= 48 && c <= 57) { whole = 10 * whole + (c - 48); digits += 1; decimals += 1; c = d.charCodeAt(++i); }
      }
      let plain = true;
      if ((c === 101 || c === 69) && digits > 0) {
        const mark = i;
        c = d.charCodeAt(++i);
        if (c === 45 || c === 43) c = d.charCodeAt(++i);
        if (c >= 48 && c <= 57) {
          while (c >= 48 && c <= 57) c = d.charCodeAt(++i);
          plain = false;
        } else i = mark;
      }
      if (digits === 0 || i > to) return NaN;
      if (!plain || digits > 15) return Number(d.slice(start, i));
      const value = decimals > 0 ? whole / kTens[decimals] : whole;
      return negative ? -value : value;
    };
    for (;;) {
      skip();
      if (i >= to) return true;
      const c = d.charCodeAt(i);
      if ((c >= 65 && c <= 90) || (c >= 97 && c <= 122)) {
        command = c;
        i += 1;
      } else if (command === 90 || command === 122) return false;  // numbers after a Z
      const relative = command >= 97;
      const ox = relative ? x : 0;
      const oy = relative ? y : 0;
      const upper = relative ? command - 32 : command;
      switch (upper) {
        case 77: {  // M
          x = ox + number(); y = oy + number();
          sink.move(x, y);
          sx = x; sy = y;
          command = relative ? 108 : 76;  // then l or L
          break;
        }
        case 76: x = ox + number(); y = oy + number(); sink.line(x, y); break;
        case 72: x = ox + number(); sink.line(x, y); break;
        case 86: y = oy + number(); sink.line(x, y); break;
        case 67: case 83: {  // C, S
          let x1; let y1;
          if (upper === 67) { x1 = ox + number(); y1 = oy + number(); } else {
            const smooth = previous === 67 || previous === 83;
            x1 = smooth ? 2 * x - cx : x; y1 = smooth ? 2 * y - cy : y;
          }
          const x2 = ox + number(); const y2 = oy + number();
          x = ox + number(); y = oy + number();
          sink.cubic(x1, y1, x2, y2, x, y);
          cx = x2; cy = y2;
          break;
        }
        case 81: case 84: {  // Q, T
          let x1; let y1;
          if (upper === 81) { x1 = ox + number(); y1 = oy + number(); } else {
            const smooth = previous === 81 || previous === 84;
            x1 = smooth ? 2 * x - cx : x; y1 = smooth ? 2 * y - cy : y;
          }
          x = ox + number(); y = oy + number();
          sink.quad(x1, y1, x, y);
          cx = x1; cy = y1;
          break;
        }
        case 65: {  // A
          const r = Math.max(Math.abs(number()), Math.abs(number()));
          number(); number(); number();
          const ex = ox + number(); const ey = oy + number();
          sink.arc(r, ex, ey);
          x = ex; y = ey;
          break;
        }
        case 90: sink.close(); x = sx; y = sy; break;
        default: return false;
      }
      if (Number.isNaN(x) || Number.isNaN(y)) return false;
      previous = upper;
    }
  }

  // The end of a path and the direction it arrives in there (for its
  // marker); the box that holds a path; a path as segments of the geometry.
  function endSink() {
    const end = { x: 0, y: 0, angle: 0 };
    let sx = 0; let sy = 0;
    const to = (x, y, fromX = end.x, fromY = end.y) => { end.angle = Math.atan2(y - fromY, x - fromX); end.x = x; end.y = y; };
    return {
      end,
      move(x, y) { to(x, y); sx = x; sy = y; },
      line(x, y) { to(x, y); },
      cubic(x1, y1, x2, y2, x, y) { to(x, y, x2, y2); },
      quad(x1, y1, x, y) { to(x, y, x1, y1); },
      arc(r, x, y) { to(x, y); },
      close() { to(sx, sy); },
    };
  }
  function boxSink(box) {
    let x = 0; let y = 0; let sx = 0; let sy = 0;
    const at = (px, py) => {
      if (px < box[0]) box[0] = px;
      if (py < box[1]) box[1] = py;
      if (px > box[2]) box[2] = px;
      if (py > box[3]) box[3] = py;
    };
    const to = (px, py) => { at(px, py); x = px; y = py; };
    return {
      move(px, py) { to(px, py); sx = px; sy = py; },
      line: to,
      cubic(x1, y1, x2, y2, px, py) { at(x1, y1); at(x2, y2); to(px, py); },
      quad(x1, y1, px, py) { at(x1, y1); to(px, py); },
      arc(r, px, py) { at(x - r, y - r); at(x + r, y + r); to(px, py); },
      close() { x = sx; y = sy; },
    };
  }
  function geometrySink(geometry, box) {
    const boxed = boxSink(box);
    return {
      arcs: false,
      // Ready for the next shape.
      reset() {
        box.fill(Infinity, 0, 2);
        box.fill(-Infinity, 2, 4);
        this.arcs = false;
      },
      move(x, y) { boxed.move(x, y); geometry.push(kMove, x, y); },
      line(x, y) { boxed.line(x, y); geometry.push(kLine, x, y); },
      cubic(x1, y1, x2, y2, x, y) { boxed.cubic(x1, y1, x2, y2, x, y); geometry.push(kCubic, x1, y1, x2, y2, x, y); },
      quad(x1, y1, x, y) { boxed.quad(x1, y1, x, y); geometry.push(kQuad, x1, y1, x, y); },
      arc() { this.arcs = true; },
      close() { boxed.close(); geometry.push(kClose); },
    };
  }

  const identity = [1, 0, 0, 1, 0, 0];
  const multiply = (a, b) => [a[0] * b[0] + a[2] * b[1], a[1] * b[0] + a[3] * b[1],
    a[0] * b[2] + a[2] * b[3], a[1] * b[2] + a[3] * b[3],
    a[0] * b[4] + a[2] * b[5] + a[4], a[1] * b[4] + a[3] * b[5] + a[5]];
  function transformOf(text) {
    let m = identity;
    for (const t of text.matchAll(/(\w+)\s*\(([^)]*)\)/g)) {
      const v = t[2].split(/[\s,]+/).filter(Boolean).map(Number);
      if (t[1] === 'translate') m = multiply(m, [1, 0, 0, 1, v[0], v[1] ?? 0]);
      else if (t[1] === 'scale') m = multiply(m, [v[0], 0, 0, v[1] ?? v[0], 0, 0]);
      else if (t[1] === 'rotate') {
        const a = (v[0] * Math.PI) / 180;
        const c = Math.cos(a);
        const s = Math.sin(a);
        const [cx, cy] = [v[1] ?? 0, v[2] ?? 0];
        m = multiply(multiply(multiply(m, [1, 0, 0, 1, cx, cy]), [c, s, -s, c, 0, 0]), [1, 0, 0, 1, -cx, -cy]);
      } else if (t[1] === 'matrix') m = multiply(m, v);
    }
    return m;
  }

  // The picture's items in order: runs of opaque paths of one style and one
  // transform merged into one Path2D each; see-through paths, circles and
  // rectangles as segments of the geometry, each drawn alone; texts, uses and
  // markers apart.
  function readSvg(text) {
    const root = { width: 0, height: 0, box: [0, 0, 0, 0] };
    let classes = {};
    // The styles and the transforms, each once: items name them by number.
    const styles = [];
    const styleNumbers = new Map();
    const matrices = [];
    const matrixNumbers = new Map();
    const names = new Map();  // the ids that uses and markers name, as numbers
    const nameOf = (id) => {
      if (!names.has(id)) names.set(id, names.size);
      return names.get(id);
    };
    const defs = new Map();
    const markers = new Map();
    const geometry = new Geometry();
    let chars = new Uint16Array(4096);
    let charCount = 0;
    const top = new Items();
    const stack = [{ style: {}, matrix: identity, into: top }];
    let defining = 0;
    let element = null;  // a text or a style being read
    let run = null;

    // The style an element draws with: what it inherits, then its classes,
    // then its own attributes and style attribute.
    const kStyled = new Set([...kStyleNames, 'class', 'style']);
    const inheritedFrom = new WeakMap();
    const styleIds = new Map();  // each style of styles, its number
    const intern = (own) => {
      const key = kStyleNames.map((n) => own[n] ?? '').join('|');
      if (!styleNumbers.has(key)) {
        styleNumbers.set(key, styles.length);
        styleIds.set(own, styles.length);
        styles.push(own);
      }
      return styles[styleNumbers.get(key)];
    };
    const styleOf = (parent, attributes) => {
      // Most elements (a path, a text of a group) have no style of their own.
      let plain = true;
      for (const name in attributes) if (kStyled.has(name)) { plain = false; break; }
      if (plain && inheritedFrom.has(parent)) return inheritedFrom.get(parent);
      const own = {};
      for (const name of kStyleNames) if (parent[name] !== undefined && kInherited.has(name)) own[name] = parent[name];
      own.opacity = 1;
      if (attributes.class) for (const c of attributes.class.split(/\s+/)) Object.assign(own, classes[c]);
      for (const name of kStyleNames) if (attributes[name] !== undefined) own[name] = attributes[name];
      if (attributes.style) Object.assign(own, styleSheet(`.x{${attributes.style}}`).x);
      const style = intern(own);
      if (plain) inheritedFrom.set(parent, style);
      return style;
    };
    const styleNumber = (style) => styleIds.get(style) ?? styleIds.get(intern(style));
    const matrixNumber = (matrix) => {
      if (!matrixNumbers.has(matrix)) {
        matrixNumbers.set(matrix, matrices.length);
        matrices.push(matrix);
      }
      return matrixNumbers.get(matrix);
    };

    const flush = () => {
      if (run) run.into.addPath(new Path2D(run.d.join('')), styleNumber(run.style), matrixNumber(run.matrix));
      run = null;
    };
    const add = (into, kind, style, matrix, ...values) => {
      flush();
      return into.add(kind, styleNumber(style), matrixNumber(matrix), ...values);
    };
    // Paths whose see-through fills overlap darken where they do: each
    // drawn alone.
    const seen = new Map();
    const seeThrough = (style) => {
      if (!seen.has(style)) {
        seen.set(style, (style.fill ?? '#000') !== 'none'
          && Number(style['fill-opacity'] ?? 1) * Number(style.opacity ?? 1) < 1);
      }
      return seen.get(style);
    };
    const box = [Infinity, Infinity, -Infinity, -Infinity];
    const sink = geometrySink(geometry, box);
    const addShape = (into, d, style, matrix) => {
      const segments = geometry.segments;
      const coordinates = geometry.coordinates;
      sink.reset();
      if (readPath(d, 0, d.length, sink) && !sink.arcs) {
        add(into, kShape, style, matrix, segments, geometry.segments, coordinates, ...box);
        return;
      }
      // (Arcs, and what may not be read, drawn from the text as the browser reads it.)
      geometry.segments = segments;
      geometry.coordinates = coordinates;
      const boxed = [Infinity, Infinity, -Infinity, -Infinity];
      readPath(d, 0, d.length, boxSink(boxed));
      flush();
      into.addPath(new Path2D(d), styleNumber(style), matrixNumber(matrix), boxed);
    };
    const addPath = (into, d, style, matrix) => {
      if (seeThrough(style)) {
        addShape(into, d, style, matrix);
        return;
      }
      if (run && (run.into !== into || run.style !== style || run.matrix !== matrix || run.d.length > 4000)) flush();
      if (!run) run = { into, style, matrix, d: [] };
      run.d.push(d, ' ');
    };
    const addChars = (from, to) => {
      chars = grown(chars, charCount + to - from);
      for (let i = from; i < to; ++i) chars[charCount++] = text.charCodeAt(i);
    };

    let i = 0;
    const n = text.length;
    while (i < n) {
      const lt = text.indexOf('<', i);
      const stop = lt < 0 ? n : lt;
      if (element && stop > i) {
        if (element.sheet) element.text += text.slice(i, stop);
        else addChars(i, stop);
      }
      if (lt < 0) break;
      i = lt;
      if (text.startsWith('<!--', i)) {
        const end = text.indexOf('-->', i + 4);
        i = end < 0 ? n : end + 3;
        continue;
      }
      if (text.startsWith('<?', i)) {
        const end = text.indexOf('?>', i + 2);
        i = end < 0 ? n : end + 2;
        continue;
      }
      let j = i + 1;
      const closing = text.charCodeAt(j) === 47;
      if (closing) j += 1;
      const nameAt = j;
      while (j < n && isNameChar(text.charCodeAt(j))) j += 1;
      const tagEnd = text.indexOf('>', j);
      if (j === nameAt || tagEnd < 0) {
        i += 1;
        continue;
      }
      const name = text.slice(nameAt, j);
      const selfClosing = text.charCodeAt(tagEnd - 1) === 47;
      const parent = stack[stack.length - 1];
      const rest = [j, selfClosing ? tagEnd - 1 : tagEnd];
      i = tagEnd + 1;
      if (closing) {
        if (name === 'style' && element) classes = styleSheet(element.text);
        else if (name === 'text' && element) {
          const { into, x, y, style, matrix, length, from } = element;
          add(into, kText, style, matrix, from, charCount, 0, x, y, length);
        } else if (name === 'g' || name === 'defs' || name === 'marker' || name === 'svg') {
          flush();
          stack.pop();
          if (name === 'defs') defining -= 1;
        }
        if (name === 'text' || name === 'style') element = null;
        continue;
      }
      const a = attributesOf(text, rest[0], rest[1]);
      const style = styleOf(parent.style, a);
      const matrix = a.transform ? multiply(parent.matrix, transformOf(a.transform)) : parent.matrix;
      const into = parent.into;
      switch (name) {
        case 'svg': {
          root.width = Number.parseFloat(a.width) || 0;
          root.height = Number.parseFloat(a.height) || 0;
          root.box = (a.viewBox ?? `0 0 ${root.width} ${root.height}`).split(/[\s,]+/).map(Number);
          if (!selfClosing) stack.push({ style, matrix, into });
          break;
        }
        case 'style': element = { sheet: true, text: '' }; break;
        case 'defs': defining += 1; if (!selfClosing) stack.push({ style: parent.style, matrix: identity, into: new Items() }); break;
        case 'marker': {
          const items = new Items();
          const box = (a.viewBox ?? '0 0 3 3').split(/[\s,]+/).map(Number);
          const w = Number(a.markerWidth ?? 3);
          const h = Number(a.markerHeight ?? 3);
          const k = Math.min(w / box[2], h / box[3]);
          markers.set(nameOf(a.id), { items, k, refX: Number(a.refX ?? 0), refY: Number(a.refY ?? 0), box });
          if (!selfClosing) stack.push({ style: {}, matrix: identity, into: items });
          break;
        }
        case 'g': {
          if (defining && a.id) {
            const items = new Items();
            // A group of <defs> is drawn where it is used, in the style there.
            defs.set(nameOf(a.id), { items });
            if (!selfClosing) stack.push({ style: {}, matrix: identity, into: items });
          } else if (!selfClosing) {
            // (A group within a group of <defs> keeps its own style, which
            // the style where it is used then fills in.)
            flush();
            stack.push({ style, matrix, into });
          }
          break;
        }
        case 'path':
          if (a['marker-end']) {
            flush();
            into.addPath(new Path2D(a.d), styleNumber(style), matrixNumber(matrix));
            const id = /url\(#([^)]+)\)/.exec(a['marker-end'])?.[1];
            const sink = endSink();
            readPath(a.d, 0, a.d.length, sink);
            add(into, kMarker, style, matrix, nameOf(id), 0, 0, sink.end.x, sink.end.y, sink.end.angle);
          } else if (a.d) addPath(into, a.d, style, matrix);
          break;
        case 'line':
          addPath(into, `M${a.x1 ?? 0} ${a.y1 ?? 0}L${a.x2 ?? 0} ${a.y2 ?? 0}`, style, matrix);
          break;
        case 'polyline': case 'polygon':
          addPath(into, `M${a.points}${name === 'polygon' ? 'z' : ''}`, style, matrix);
          break;
        case 'circle': case 'ellipse': {
          const cx = Number(a.cx ?? 0);
          const cy = Number(a.cy ?? 0);
          const rx = Number(a.r ?? a.rx ?? 0);
          const ry = Number(a.r ?? a.ry ?? 0);
          const segment = geometry.segments;
          geometry.push(kEllipse, cx, cy, rx, ry);
          add(into, kShape, style, matrix, segment, segment + 1, geometry.coordinates - 4, cx - rx, cy - ry, cx + rx, cy + ry);
          break;
        }
        case 'rect': {
          const size = (v, whole) => (String(v ?? '0').endsWith('%') ? (Number.parseFloat(v) / 100) * whole : Number(v ?? 0));
          const [x, y] = [size(a.x, root.box[2]), size(a.y, root.box[3])];
          const [w, h] = [size(a.width, root.box[2]), size(a.height, root.box[3])];
          const segment = geometry.segments;
          geometry.push(kRect, x, y, w, h);
          add(into, kShape, style, matrix, segment, segment + 1, geometry.coordinates - 4,
            Math.min(x, x + w), Math.min(y, y + h), Math.max(x, x + w), Math.max(y, y + h));
          break;
        }
        case 'use': {
          const id = (a.href ?? a['xlink:href'] ?? '').replace(/^#/, '');
          add(into, kUse, style, matrix, nameOf(id), 0, 0, Number(a.x ?? 0), Number(a.y ?? 0));
          break;
        }
        case 'text':
          if (!selfClosing) {
            element = { into, x: Number(a.x ?? 0), y: Number(a.y ?? 0), style, matrix,
              length: a.textLength ? Number(a.textLength) : 0, from: charCount };
          }
          break;
        default:
          break;
      }
    }
    flush();
    top.trim();
    geometry.code = geometry.code.slice(0, geometry.segments);
    geometry.at = geometry.at.slice(0, geometry.coordinates);
    return { root, items: top, defs, markers, styles, matrices, geometry, chars: chars.slice(0, charCount) };
  }

  // ---- Drawing.

  // What a style draws with, read once.
  function paintOf(style) {
    const alpha = Number(style.opacity ?? 1);
    const dash = style['stroke-dasharray'];
    return {
      fill: style.fill ?? '#000',
      fillAlpha: alpha * Number(style['fill-opacity'] ?? 1),
      stroke: style.stroke ?? 'none',
      strokeAlpha: alpha * Number(style['stroke-opacity'] ?? 1),
      width: Number.parseFloat(style['stroke-width'] ?? '1'),
      dash: dash && dash !== 'none' ? dash.split(/[\s,]+/).map(Number) : [],
      size: Number.parseFloat(style['font-size'] ?? '16'),
      anchor: style['text-anchor'] ?? 'start',
      textAlpha: alpha * Number(style['fill-opacity'] ?? 1),
    };
  }

  // Fills and strokes path, or the context's own path when path is null.
  // The colours, the width and the dashes are set when they change (from one
  // paint to the next: painted is the last; null once anything else has set
  // them).
  let painted = null;
  function paint(ctx, p, path) {
    const fresh = p !== painted;
    painted = p;
    if (p.fill !== 'none') {
      ctx.globalAlpha = p.fillAlpha;
      if (fresh) ctx.fillStyle = p.fill;
      if (path) ctx.fill(path); else ctx.fill();
    }
    if (p.stroke !== 'none') {
      ctx.globalAlpha = p.strokeAlpha;
      if (fresh) {
        ctx.strokeStyle = p.stroke;
        ctx.lineWidth = p.width;
        ctx.setLineDash(p.dash);
      }
      if (path) ctx.stroke(path); else ctx.stroke();
    }
  }

  // The segments from first to end (their coordinates from at) as the
  // context's path.
  function trace(ctx, geometry, first, end, at) {
    const v = geometry.at;
    ctx.beginPath();
    for (let s = first; s < end; ++s) {
      switch (geometry.code[s]) {
        case kMove: ctx.moveTo(v[at], v[at + 1]); break;
        case kLine: ctx.lineTo(v[at], v[at + 1]); break;
        case kCubic: ctx.bezierCurveTo(v[at], v[at + 1], v[at + 2], v[at + 3], v[at + 4], v[at + 5]); break;
        case kQuad: ctx.quadraticCurveTo(v[at], v[at + 1], v[at + 2], v[at + 3]); break;
        case kClose: ctx.closePath(); break;
        case kEllipse: ctx.ellipse(v[at], v[at + 1], v[at + 2], v[at + 3], 0, 0, 2 * Math.PI); break;
        case kRect: ctx.rect(v[at], v[at + 1], v[at + 2], v[at + 3]); break;
        default: break;
      }
      at += kCoordinates[geometry.code[s]];
    }
  }

  // The text of chars[from, to), its spaces run together as the SVG shows them.
  const textOf = (chars, from, to) => {
    let text = '';
    for (let at = from; at < to; at += 8192) text += String.fromCharCode.apply(null, chars.subarray(at, Math.min(to, at + 8192)));
    return unescape(text.replace(/\s+/g, ' ').trim());
  };

  function drawItems(ctx, items, base, context, view) {
    const { paints, matrices } = context;
    // The transforms of these items on base, each worked out once.
    const placed = new Map();
    const placedBy = (i) => {
      const number = items.matrix[i];
      let m = placed.get(number);
      if (!m) {
        m = multiply(base, matrices[number]);
        placed.set(number, m);
      }
      return m;
    };
    let current = null;
    const transform = (m) => {
      if (m !== current) ctx.setTransform(m[0], m[1], m[2], m[3], m[4], m[5]);
      current = m;
    };
    const { ints, reals } = items;
    for (let i = 0; i < items.count; ++i) {
      const kind = items.kind[i];
      const m = placedBy(i);
      const p = paints[items.style[i]];
      if (kind === kPath || kind === kShape) {
        if ((kind === kShape || ints[3 * i + 1] === 1) && m[1] === 0 && m[2] === 0) {
          // Left out when wholly outside the view (the stroke's width to spare).
          const reach = p.width;
          const left = m[0] * (reals[4 * i] - reach) + m[4];
          const right = m[0] * (reals[4 * i + 2] + reach) + m[4];
          const top = m[3] * (reals[4 * i + 1] - reach) + m[5];
          const bottom = m[3] * (reals[4 * i + 3] + reach) + m[5];
          if (Math.max(left, right) < 0 || Math.min(left, right) > view.width
            || Math.max(top, bottom) < 0 || Math.min(top, bottom) > view.height) continue;
        }
        transform(m);
        if (kind === kPath) paint(ctx, p, items.paths[ints[3 * i]]);
        else {
          trace(ctx, context.geometry, ints[3 * i], ints[3 * i + 1], ints[3 * i + 2]);
          paint(ctx, p, null);
        }
      } else if (kind === kText) {
        const style = context.styles[items.style[i]];
        const size = p.size;
        const shown = size * Math.hypot(m[0], m[1]);
        if (shown < 3) continue;  // too small to read at this zoom: left out
        const ix = reals[4 * i];
        const iy = reals[4 * i + 1];
        const x = m[0] * ix + m[2] * iy + m[4];
        const y = m[1] * ix + m[3] * iy + m[5];
        if (x < -view.reach || y < -shown || x > view.width + view.reach || y > view.height + 2 * shown) continue;
        const text = textOf(context.chars, ints[3 * i], ints[3 * i + 1]);
        transform(m);
        painted = null;
        ctx.font = `${style['font-style'] ?? 'normal'} ${style['font-weight'] ?? 'normal'} ${size}px ${style['font-family'] ?? context.family}`;
        ctx.textAlign = p.anchor === 'middle' ? 'center' : p.anchor === 'end' ? 'right' : 'left';
        ctx.globalAlpha = p.textAlpha;
        ctx.fillStyle = style.fill ?? '#000';
        const length = reals[4 * i + 2];
        if (length > 0) {
          const natural = ctx.measureText(text).width;
          if (natural > 0) {
            ctx.translate(ix, iy);
            ctx.scale(length / natural, 1);
            ctx.fillText(text, 0, 0);
            current = null;
            continue;
          }
        }
        ctx.fillText(text, ix, iy);
      } else if (kind === kUse) {
        const name = ints[3 * i];
        if (context.defs.has(name)) {
          const at = multiply(m, [1, 0, 0, 1, reals[4 * i], reals[4 * i + 1]]);
          drawItems(ctx, context.resolved(name, items.style[i]), at, context, view);
          current = null;
        }
      } else if (kind === kMarker) {
        const marker = context.markers.get(ints[3 * i]);
        if (!marker) continue;
        const angle = reals[4 * i + 2];
        const c = Math.cos(angle);
        const s = Math.sin(angle);
        let mm = multiply(m, [c, s, -s, c, reals[4 * i], reals[4 * i + 1]]);
        mm = multiply(mm, [marker.k, 0, 0, marker.k, -marker.refX * marker.k, -marker.refY * marker.k]);
        drawItems(ctx, marker.items, mm, context, view);
        current = null;
      }
    }
  }

  // The items of a group of <defs>, in the style of where it is used.
  function resolver(svg, paints) {
    const cache = new Map();
    const merged = (style, own) => {
      const result = { ...svg.styles[style] };
      for (const [k, v] of Object.entries(svg.styles[own])) if (k !== 'opacity' || v !== 1) result[k] = v;
      const key = kStyleNames.map((n) => result[n] ?? '').join('|');
      const same = svg.styles.findIndex((s) => kStyleNames.map((n) => s[n] ?? '').join('|') === key);
      if (same >= 0) return same;
      svg.styles.push(result);
      paints.push(paintOf(result));
      return svg.styles.length - 1;
    };
    return (name, style) => {
      const key = `${name} ${style}`;
      if (!cache.has(key)) {
        const restyle = new Map();
        cache.set(key, svg.defs.get(name).items.restyled((own) => {
          if (!restyle.has(own)) restyle.set(own, merged(style, own));
          return restyle.get(own);
        }));
      }
      return cache.get(key);
    };
  }

  function draw() {
    if (!picture || !wanted || busy) return;
    busy = true;
    const view = wanted;
    wanted = null;
    const started = performance.now();
    const ratio = view.ratio || 1;
    const width = Math.max(1, Math.round(view.width * ratio));
    const height = Math.max(1, Math.round(view.height * ratio));
    if (canvas.width !== width) canvas.width = width;
    if (canvas.height !== height) canvas.height = height;
    const ctx = canvas.getContext('2d');
    ctx.setTransform(1, 0, 0, 1, 0, 0);
    ctx.globalAlpha = 1;
    ctx.fillStyle = '#fff';
    ctx.fillRect(0, 0, width, height);
    const box = picture.root.box;
    const k = view.scale * ratio;
    const base = [k, 0, 0, k, view.x * ratio - box[0] * k, view.y * ratio - box[1] * k];
    ctx.lineCap = 'butt';
    ctx.lineJoin = 'miter';
    painted = null;
    drawItems(ctx, picture.items, base, picture.context, { width, height, reach: width });
    self.postMessage({ drawn: performance.now() - started, view });
    busy = false;
    if (wanted) setTimeout(draw, 0);
  }

  self.onmessage = async ({ data }) => {
    if (data.canvas) {
      canvas = data.canvas;
      const began = performance.now();
      let text = await data.svg.text();
      const read = performance.now();
      const svg = readSvg(text);
      const family = /font-family="([^"]*)"/.exec(text.slice(0, 2000))?.[1] ?? 'sans-serif';
      text = null;
      const paints = svg.styles.map(paintOf);
      svg.context = { defs: svg.defs, markers: svg.markers, family, styles: svg.styles, matrices: svg.matrices,
        geometry: svg.geometry, chars: svg.chars, paints, resolved: resolver(svg, paints) };
      picture = svg;
      self.postMessage({ size: { width: svg.root.box[2], height: svg.root.box[3] },
        times: { text: read - began, read: performance.now() - read } });
      draw();
    } else if (data.view) {
      wanted = data.view;
      draw();
    }
  };
}
