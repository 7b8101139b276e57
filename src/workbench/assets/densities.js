'use strict';
// Each distribution row of the editor drawn as a small density beside it,
// redrawn as its cells are edited. The points come from the server, from
// the program's own distribution with its truncation (POST /api/density),
// so the page shows what the sampler would draw, not a copy of its
// formulas; a row the sampler would refuse shows the reason instead.
window.DuvDensities = (function () {
  const SVG = 'http://www.w3.org/2000/svg';
  const W = 170, H = 54, PAD = 3, AXIS = 12;
  // The densities are asked for one at a time: the server answers a
  // connection per thread, and a burst of them (one per row, on loading)
  // would hold every thread, keeping the live results waiting behind them.
  let queue = Promise.resolve();
  function inTurn(f) {
    const p = queue.then(f, f);
    queue = p.catch(() => {});
    return p;
  }

  function svg(tag, attrs) {
    const e = document.createElementNS(SVG, tag);
    for (const [k, v] of Object.entries(attrs || {})) e.setAttribute(k, String(v));
    return e;
  }
  function short(v) {
    if (v === null || v === undefined) return '';
    if (v === 0) return '0';
    const a = Math.abs(v);
    return a >= 1e-3 && a < 1e5 ? String(Number(v.toPrecision(3))) : v.toExponential(2);
  }

  function draw(plot, d) {
    const s = svg('svg', { width: W, height: H, viewBox: `0 0 ${W} ${H}`, role: 'img', 'data-density-plot': '' });
    const title = svg('title');
    title.textContent = d.distribution + '(' + d.description + ')' + (d.truncation ? ' truncated to ' + d.truncation : '') +
      '; 5 %, 50 %, 95 % of draws: ' + ['0.05', '0.5', '0.95'].map(k => short(d.quantiles[k])).join(', ');
    s.append(title);
    const base = H - AXIS;
    if (d.point !== null) {
      s.append(svg('line', { x1: W / 2, y1: PAD, x2: W / 2, y2: base, stroke: '#1f5fa8', 'stroke-width': 2 }));
      const t = svg('text', { x: W / 2 + 4, y: PAD + 10 });
      t.textContent = 'always ' + short(d.point);
      s.append(t);
    } else {
      const x0 = d.edges[0], x1 = d.edges[d.edges.length - 1];
      const ymax = Math.max(...d.density.map(v => (v === null ? 0 : v)), 1e-300);
      const X = x => PAD + (W - 2 * PAD) * (x - x0) / (x1 - x0);
      const Y = y => base - (base - PAD) * (y === null ? 0 : y) / ymax;
      let p = 'M' + X(x0).toFixed(1) + ' ' + base;
      d.density.forEach((y, i) => {
        p += 'L' + X(d.edges[i]).toFixed(1) + ' ' + Y(y).toFixed(1) + 'L' + X(d.edges[i + 1]).toFixed(1) + ' ' + Y(y).toFixed(1);
      });
      p += 'L' + X(x1).toFixed(1) + ' ' + base + 'Z';
      s.append(svg('path', { d: p, fill: '#cfe0f3', stroke: '#1f5fa8', 'stroke-width': 1 }));
      for (const k of ['0.05', '0.5', '0.95']) {
        const q = d.quantiles[k];
        if (q === null || q < x0 || q > x1) continue;
        s.append(svg('line', { x1: X(q), y1: PAD, x2: X(q), y2: base, stroke: k === '0.5' ? '#c0392b' : '#888',
          'stroke-dasharray': k === '0.5' ? '' : '2 2', 'data-quantile': k }));
      }
      const lo = svg('text', { x: PAD, y: H - 1 });
      lo.textContent = short(x0);
      const hi = svg('text', { x: W - PAD, y: H - 1, 'text-anchor': 'end' });
      hi.textContent = short(x1);
      s.append(lo, hi);
    }
    s.append(svg('line', { x1: PAD, y1: base, x2: W - PAD, y2: base, stroke: '#888' }));
    plot.replaceChildren(s);
  }

  // A cell for the row `tr` (its inputs carry data-column), drawn now and
  // again after each edit of the row. h: { el, post }.
  function watch(tr, key, h) {
    const el = h.el;
    const plot = el('div', { class: 'density-plot' });
    const kind = el('span', { class: 'density-kind' });
    const why = el('div', { class: 'error' });
    const td = el('td', { class: 'density', 'data-density': key, 'data-density-state': 'pending' }, kind, plot, why);
    let seq = 0, timer = null;
    const values = () => {
      const out = {};
      for (const i of tr.querySelectorAll('input[data-column]')) out[i.dataset.column] = i.value;
      return out;
    };
    async function update() {
      const mine = ++seq;
      td.dataset.densityState = 'pending';
      const r = await inTurn(() => (mine === seq ? h.post('/api/density', { values: values() }) : null));
      if (mine !== seq || r === null) return;
      if (r.status !== 200 || r.body.problem) {
        plot.replaceChildren();
        kind.textContent = '';
        why.textContent = r.body.problem || r.body.error;
        td.dataset.densityState = 'error';
        return;
      }
      why.textContent = '';
      kind.textContent = r.body.kind;
      td.dataset.kind = r.body.kind;
      draw(plot, r.body);
      td.dataset.densityState = 'ready';
    }
    tr.addEventListener('input', () => { clearTimeout(timer); timer = setTimeout(update, 150); });
    update();
    return td;
  }

  return { watch };
})();
