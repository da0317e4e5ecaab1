// What the page's workers run, away from the terminal. Each function here is
// the whole of a worker: the page starts it from its text (a blob: URL), so
// that a page opened from disk, which may not load a worker's script from a
// file, has its workers too.
//
// porticoJobWorker(program): the picture or the analysis of one DATOS (the
// page runs the two side by side, each in a worker of its own).
//   in:  { datos (Uint8Array), name, draw, analyse }
//   out: { stage } before each stage ("drawing", "analysis", "report",
//        "diagrams", "summary"); { picture: { svg (Blob or null), error } } when asked to
//        draw; { analysis: { report (Blob), reportStart, reportSize, diagrams
//        (Blob), summary, error } } when asked to analyse; then { done }.
//
// porticoViewerWorker(): draws an SVG of the programs onto the canvas it is
// given, at the size of the view and at the zoom asked, so that a picture of
// megabytes is never decoded whole at its full size on the page.
//   in:  { canvas (OffscreenCanvas), svg (Blob) } once, then
//        { view: { width, height, ratio, scale, x, y } } (CSS px; the picture's
//        point (0, 0) at (x, y), scale CSS px per unit of the picture)
//   out: { size: { width, height } } once read; { drawn: ms } after each view.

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

  // One call of the program on the bytes of DATOS; resolves with what it handed back.
  function call(fn, datos, name, stage) {
    return new Promise((resolve, reject) => {
      let result = null;
      make({
        porticoDrawn: (r) => { result = r; },
        porticoAnalysed: (r) => { result = r; },
        porticoStage: stage,
        onAbort: (what) => reject(new Error(String(what))),
      }).then((calc) => {
        const at = calc._malloc(Math.max(1, datos.length));
        calc.HEAPU8.set(datos, at);
        const nameBytes = new TextEncoder().encode(`${name}\0`);
        const namePtr = calc._malloc(nameBytes.length);
        calc.HEAPU8.set(nameBytes, namePtr);
        calc[fn](at, datos.length, namePtr);
        calc._free(namePtr);
        calc._free(at);
        resolve(result);
      }, reject);
    });
  }

  self.onmessage = async ({ data: job }) => {
    const stage = (name) => self.postMessage({ stage: name });
    try {
      if (job.draw) {
        stage('drawing');
        const drawn = await call('_porticoDraw', job.datos, job.name, stage);
        self.postMessage({ picture: {
          svg: drawn.picture ? new Blob([drawn.picture], { type: 'image/svg+xml' }) : null,
          error: drawn.error,
        } });
      }
      if (job.analyse) {
        stage('analysis');
        const analysed = await call('_porticoAnalyse', job.datos, job.name, stage);
        const failed = analysed.error !== '';
        self.postMessage({ analysis: {
          report: failed ? null : new Blob([analysed.report], { type: 'text/plain;charset=utf-8' }),
          reportStart: analysed.report.slice(0, kReportStart),
          reportSize: analysed.report.length,
          diagrams: failed ? null : new Blob([analysed.diagrams], { type: 'image/svg+xml' }),
          summary: analysed.summary,
          error: analysed.error,
        } });
      }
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

  const kStyleNames = ['fill', 'fill-opacity', 'stroke', 'stroke-width', 'stroke-dasharray', 'stroke-opacity',
    'opacity', 'font-size', 'font-weight', 'font-style', 'font-family', 'text-anchor'];
  const kInherited = new Set(kStyleNames.filter((n) => n !== 'opacity'));

  const entities = { amp: '&', lt: '<', gt: '>', quot: '"', apos: "'" };
  const unescape = (text) => text.replace(/&(#x[0-9a-f]+|#\d+|\w+);/gi, (all, e) => {
    if (e[0] === '#') return String.fromCodePoint(e[1] === 'x' || e[1] === 'X' ? parseInt(e.slice(2), 16) : Number(e.slice(1)));
    return entities[e] ?? all;
  });

  const kAttribute = /([\w:-]+)\s*=\s*"([^"]*)"/g;
  function attributesOf(text) {
    const attributes = {};
    kAttribute.lastIndex = 0;
    for (let m = kAttribute.exec(text); m; m = kAttribute.exec(text)) {
      attributes[m[1]] = m[2].includes('&') ? unescape(m[2]) : m[2];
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

  // The style an element draws with: what it inherits, then its classes, then
  // its own attributes and style attribute.
  const styles = new Map();
  const kStyled = new Set([...kStyleNames, 'class', 'style']);
  const inheritedFrom = new WeakMap();
  function styleOf(parent, attributes, classes) {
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
    const key = kStyleNames.map((n) => own[n] ?? '').join('|');
    if (!styles.has(key)) styles.set(key, own);
    const style = styles.get(key);
    if (plain) inheritedFrom.set(parent, style);
    return style;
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

  // The points of a path in turn (its control points too), as walk(x, y,
  // fromX, fromY) for each point reached: the end of each segment, with
  // where the segment leaves for it (its last control point for a curve).
  function walkPath(d, walk) {
    let x = 0; let y = 0; let sx = 0; let sy = 0;
    const tokens = d.match(/[a-zA-Z]|-?(?:\d+\.?\d*|\.\d+)(?:e[-+]?\d+)?/g) ?? [];
    let command = 'M';
    let i = 0;
    const next = () => Number(tokens[i++]);
    while (i < tokens.length) {
      if (/[a-zA-Z]/.test(tokens[i])) command = tokens[i++];
      const relative = command === command.toLowerCase();
      const ox = relative ? x : 0;
      const oy = relative ? y : 0;
      const to = (nx, ny, cx = x, cy = y) => { walk(nx, ny, cx, cy); x = nx; y = ny; };
      switch (command.toUpperCase()) {
        case 'M': to(ox + next(), oy + next()); sx = x; sy = y; command = relative ? 'l' : 'L'; break;
        case 'L': case 'T': to(ox + next(), oy + next()); break;
        case 'H': to(ox + next(), y); break;
        case 'V': to(x, oy + next()); break;
        case 'C': {
          const ax = ox + next(); const ay = oy + next();
          walk(ax, ay, x, y);
          const cx = ox + next(); const cy = oy + next();
          walk(cx, cy, ax, ay);
          to(ox + next(), oy + next(), cx, cy);
          break;
        }
        case 'S': case 'Q': { const cx = ox + next(); const cy = oy + next(); walk(cx, cy, x, y); to(ox + next(), oy + next(), cx, cy); break; }
        case 'A': {
          const r = Math.max(Math.abs(next()), Math.abs(next()));
          next(); next(); next();
          const ex = ox + next(); const ey = oy + next();
          walk(x - r, y - r, x, y); walk(x + r, y + r, x, y);
          to(ex, ey);
          break;
        }
        case 'Z': to(sx, sy); break;
        default: i += 1;
      }
    }
  }

  // The end point of a path and the direction it arrives in, for its marker.
  function pathEnd(d) {
    const end = { x: 0, y: 0, angle: 0 };
    walkPath(d, (x, y, fromX, fromY) => {
      end.x = x; end.y = y; end.angle = Math.atan2(y - fromY, x - fromX);
    });
    return end;
  }

  // The box that holds a path: [left, top, right, bottom].
  function pathBox(d) {
    const box = [Infinity, Infinity, -Infinity, -Infinity];
    walkPath(d, (x, y) => {
      if (x < box[0]) box[0] = x;
      if (y < box[1]) box[1] = y;
      if (x > box[2]) box[2] = x;
      if (y > box[3]) box[3] = y;
    });
    return box;
  }

  // The items of the picture in order: runs of paths of one style and one
  // transform merged into one path each, and texts and markers apart.
  function readSvg(text) {
    const root = { width: 0, height: 0, box: [0, 0, 0, 0] };
    let classes = {};
    const defs = new Map();
    const markers = new Map();
    const top = [];
    const stack = [{ style: {}, matrix: identity, into: top }];
    let defining = 0;
    let element = null;  // a text or a style being read
    let run = null;

    const flush = () => {
      if (run) run.into.push({ kind: 'path', path: new Path2D(run.d.join('')), style: run.style, matrix: run.matrix });
      run = null;
    };
    // Paths whose see-through fills overlap darken where they do: each
    // drawn alone.
    const seeThrough = (style) => (style.fill ?? '#000') !== 'none'
      && Number(style['fill-opacity'] ?? 1) * Number(style.opacity ?? 1) < 1;
    const addPath = (into, d, style, matrix) => {
      if (seeThrough(style)) {
        add(into, { kind: 'path', path: new Path2D(d), style, matrix, box: pathBox(d) });
        return;
      }
      if (run && (run.into !== into || run.style !== style || run.matrix !== matrix || run.d.length > 4000)) flush();
      if (!run) run = { into, style, matrix, d: [] };
      run.d.push(d, ' ');
    };
    const add = (into, item) => { flush(); into.push(item); };

    const tags = /<(\/?)([\w:-]+)([^>]*?)(\/?)>|<!--[\s\S]*?-->|<\?[\s\S]*?\?>|([^<]+)/g;
    for (const m of text.matchAll(tags)) {
      if (m[5] !== undefined) {
        if (element) element.text += m[5];
        continue;
      }
      if (!m[2]) continue;
      const [, closing, name, rest, selfClosing] = m;
      const parent = stack[stack.length - 1];
      if (closing) {
        if (name === 'style' && element) classes = styleSheet(element.text);
        else if (name === 'text' && element) {
          add(element.into, { ...element.item, text: unescape(element.text.replace(/\s+/g, ' ').trim()) });
        } else if (name === 'g' || name === 'defs' || name === 'marker' || name === 'svg') {
          flush();
          stack.pop();
          if (name === 'defs') defining -= 1;
        }
        if (name === 'text' || name === 'style') element = null;
        continue;
      }
      const a = attributesOf(rest);
      const style = styleOf(parent.style, a, classes);
      const matrix = a.transform ? multiply(parent.matrix, transformOf(a.transform)) : parent.matrix;
      let into = parent.into;
      switch (name) {
        case 'svg': {
          root.width = Number.parseFloat(a.width) || 0;
          root.height = Number.parseFloat(a.height) || 0;
          root.box = (a.viewBox ?? `0 0 ${root.width} ${root.height}`).split(/[\s,]+/).map(Number);
          if (!selfClosing) stack.push({ style, matrix, into });
          break;
        }
        case 'style': element = { text: '' }; break;
        case 'defs': defining += 1; if (!selfClosing) stack.push({ style: parent.style, matrix: identity, into: [] }); break;
        case 'marker': {
          const items = [];
          const box = (a.viewBox ?? '0 0 3 3').split(/[\s,]+/).map(Number);
          const w = Number(a.markerWidth ?? 3);
          const h = Number(a.markerHeight ?? 3);
          const k = Math.min(w / box[2], h / box[3]);
          markers.set(a.id, { items, k, refX: Number(a.refX ?? 0), refY: Number(a.refY ?? 0), box });
          if (!selfClosing) stack.push({ style: {}, matrix: identity, into: items });
          break;
        }
        case 'g': {
          if (defining && a.id) {
            into = [];
            // A group of <defs> is drawn where it is used, in the style there.
            defs.set(a.id, { items: into, attributes: a });
            if (!selfClosing) stack.push({ style: {}, matrix: identity, into });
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
            add(into, { kind: 'path', path: new Path2D(a.d), style, matrix });
            const id = /url\(#([^)]+)\)/.exec(a['marker-end'])?.[1];
            add(into, { kind: 'marker', id, end: pathEnd(a.d), matrix });
          } else if (a.d) addPath(into, a.d, style, matrix);
          break;
        case 'line':
          addPath(into, `M${a.x1 ?? 0} ${a.y1 ?? 0}L${a.x2 ?? 0} ${a.y2 ?? 0}`, style, matrix);
          break;
        case 'polyline': case 'polygon':
          addPath(into, `M${a.points}${name === 'polygon' ? 'z' : ''}`, style, matrix);
          break;
        case 'circle': case 'ellipse': {
          const path = new Path2D();
          const rx = Number(a.r ?? a.rx ?? 0);
          const ry = Number(a.r ?? a.ry ?? 0);
          path.ellipse(Number(a.cx ?? 0), Number(a.cy ?? 0), rx, ry, 0, 0, 2 * Math.PI);
          add(into, { kind: 'path', path, style, matrix });
          break;
        }
        case 'rect': {
          const size = (v, whole) => (String(v ?? '0').endsWith('%') ? (Number.parseFloat(v) / 100) * whole : Number(v ?? 0));
          const path = new Path2D();
          path.rect(size(a.x, root.box[2]), size(a.y, root.box[3]), size(a.width, root.box[2]), size(a.height, root.box[3]));
          add(into, { kind: 'path', path, style, matrix });
          break;
        }
        case 'use': {
          const id = (a.href ?? a['xlink:href'] ?? '').replace(/^#/, '');
          add(into, { kind: 'use', id, style, matrix: multiply(matrix, [1, 0, 0, 1, Number(a.x ?? 0), Number(a.y ?? 0)]) });
          break;
        }
        case 'text':
          if (!selfClosing) {
            element = { text: '', into, item: { kind: 'text', x: Number(a.x ?? 0), y: Number(a.y ?? 0), style, matrix,
              length: a.textLength ? Number(a.textLength) : 0 } };
          }
          break;
        default:
          break;
      }
    }
    flush();
    return { root, items: top, defs, markers, classes };
  }

  // ---- Drawing.

  function paint(ctx, style, path) {
    const alpha = Number(style.opacity ?? 1);
    const fill = style.fill ?? '#000';
    if (fill !== 'none') {
      ctx.globalAlpha = alpha * Number(style['fill-opacity'] ?? 1);
      ctx.fillStyle = fill;
      ctx.fill(path);
    }
    const stroke = style.stroke ?? 'none';
    if (stroke !== 'none') {
      ctx.globalAlpha = alpha * Number(style['stroke-opacity'] ?? 1);
      ctx.strokeStyle = stroke;
      ctx.lineWidth = Number.parseFloat(style['stroke-width'] ?? '1');
      const dash = style['stroke-dasharray'];
      ctx.setLineDash(dash && dash !== 'none' ? dash.split(/[\s,]+/).map(Number) : []);
      ctx.stroke(path);
    }
  }

  function drawItems(ctx, items, base, context, view) {
    for (const item of items) {
      const m = multiply(base, item.matrix);
      if (item.kind === 'path') {
        if (item.box && m[1] === 0 && m[2] === 0) {
          // Left out when wholly outside the view (the stroke's width to spare).
          const reach = Number.parseFloat(item.style['stroke-width'] ?? '1');
          const left = m[0] * (item.box[0] - reach) + m[4];
          const right = m[0] * (item.box[2] + reach) + m[4];
          const top = m[3] * (item.box[1] - reach) + m[5];
          const bottom = m[3] * (item.box[3] + reach) + m[5];
          if (Math.max(left, right) < 0 || Math.min(left, right) > view.width
            || Math.max(top, bottom) < 0 || Math.min(top, bottom) > view.height) continue;
        }
        ctx.setTransform(m[0], m[1], m[2], m[3], m[4], m[5]);
        paint(ctx, item.style, item.path);
      } else if (item.kind === 'text') {
        const style = item.style;
        const size = Number.parseFloat(style['font-size'] ?? '16');
        const shown = size * Math.hypot(m[0], m[1]);
        if (shown < 3) continue;  // too small to read at this zoom: left out
        const x = m[0] * item.x + m[2] * item.y + m[4];
        const y = m[1] * item.x + m[3] * item.y + m[5];
        if (x < -view.reach || y < -shown || x > view.width + view.reach || y > view.height + 2 * shown) continue;
        ctx.setTransform(m[0], m[1], m[2], m[3], m[4], m[5]);
        ctx.font = `${style['font-style'] ?? 'normal'} ${style['font-weight'] ?? 'normal'} ${size}px ${style['font-family'] ?? context.family}`;
        const anchor = style['text-anchor'] ?? 'start';
        ctx.textAlign = anchor === 'middle' ? 'center' : anchor === 'end' ? 'right' : 'left';
        ctx.globalAlpha = Number(style.opacity ?? 1) * Number(style['fill-opacity'] ?? 1);
        ctx.fillStyle = style.fill ?? '#000';
        if (item.length > 0) {
          const natural = ctx.measureText(item.text).width;
          if (natural > 0) {
            ctx.translate(item.x, item.y);
            ctx.scale(item.length / natural, 1);
            ctx.fillText(item.text, 0, 0);
            continue;
          }
        }
        ctx.fillText(item.text, item.x, item.y);
      } else if (item.kind === 'use') {
        const def = context.defs.get(item.id);
        if (def) drawItems(ctx, context.resolved(item.id, item.style), m, context, view);
      } else if (item.kind === 'marker') {
        const marker = context.markers.get(item.id);
        if (!marker) continue;
        const { x, y, angle } = item.end;
        const c = Math.cos(angle);
        const s = Math.sin(angle);
        let mm = multiply(m, [c, s, -s, c, x, y]);
        mm = multiply(mm, [marker.k, 0, 0, marker.k, -marker.refX * marker.k, -marker.refY * marker.k]);
        drawItems(ctx, marker.items, mm, context, view);
      }
    }
  }

  // The items of a group of <defs>, in the style of where it is used.
  function resolver(svg) {
    const cache = new Map();
    const restyle = (items, style) => items.map((item) => {
      const own = item.style;
      const merged = { ...style };
      for (const [k, v] of Object.entries(own)) if (k !== 'opacity' || v !== 1) merged[k] = v;
      return { ...item, style: merged };
    });
    return (id, style) => {
      const key = `${id}\u0000${kStyleNames.map((n) => style[n] ?? '').join('|')}`;
      if (!cache.has(key)) cache.set(key, restyle(svg.defs.get(id).items, style));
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
    drawItems(ctx, picture.items, base, picture.context, { width, height, reach: width });
    self.postMessage({ drawn: performance.now() - started });
    busy = false;
    if (wanted) setTimeout(draw, 0);
  }

  self.onmessage = async ({ data }) => {
    if (data.canvas) {
      canvas = data.canvas;
      const began = performance.now();
      const text = await data.svg.text();
      const read = performance.now();
      const svg = readSvg(text);
      const family = /font-family="([^"]*)"/.exec(text.slice(0, 2000))?.[1] ?? 'sans-serif';
      svg.context = { defs: svg.defs, markers: svg.markers, family, resolved: resolver(svg) };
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
