'use strict';
// The workbench's pages, built from the API with DOM calls: every text from
// the tables goes in as text (textContent, attribute values), never as
// markup. Edits live here until Save.
(function () {
  const token = document.querySelector('meta[name="duv-token"]').content;
  const app = document.getElementById('app');
  const SVG = 'http://www.w3.org/2000/svg';

  function el(tag, attrs, ...children) {
    const e = document.createElement(tag);
    for (const [k, v] of Object.entries(attrs || {})) {
      if (v !== undefined && v !== null && v !== false) e.setAttribute(k, v === true ? '' : String(v));
    }
    for (const c of children) {
      if (c === null || c === undefined) continue;
      e.append(c instanceof Node ? c : document.createTextNode(String(c)));
    }
    return e;
  }
  function svg(tag, attrs) {
    const e = document.createElementNS(SVG, tag);
    for (const [k, v] of Object.entries(attrs || {})) e.setAttribute(k, String(v));
    return e;
  }

  async function getJson(url) {
    const r = await fetch(url, { headers: { Accept: 'application/json' } });
    return { status: r.status, body: await r.json() };
  }
  async function post(url, body) {
    let r;
    try {
      r = await fetch(url, {
        method: 'POST',
        headers: { 'Content-Type': 'application/json', 'X-DUV-Token': token },
        body: JSON.stringify(body),
      });
    } catch (e) {  // the server stopped or cannot be reached: said, not thrown
      return { status: 0, body: { error: 'the workbench does not answer (is it still running?)' } };
    }
    let json = {};
    try { json = await r.json(); } catch (e) { json = { error: 'the server answered ' + r.status }; }
    return { status: r.status, body: json };
  }

  // Numbers for reading: 4 significant digits; data-value keeps the exact text.
  function readable(text) {
    const v = Number(text);
    if (!Number.isFinite(v)) return text;
    if (v === 0) return '0';
    const a = Math.abs(v);
    return a >= 1e-3 && a < 1e6 ? String(Number(v.toPrecision(4))) : v.toExponential(3);
  }

  // ---- The analyses ------------------------------------------------------
  // The last run's largest total doses, from the outputs folder.
  function lastRun(run) {
    if (!run) return el('td', { class: 'hint', 'data-last-run': 'none' }, 'not run');
    const [acute, acuteGroup, chronic, chronicGroup] = run;
    return el('td', { class: 'num', 'data-last-run': 'done' },
      'acute ' + readable(acute) + ' (' + acuteGroup + '), chronic ' + readable(chronic) + ' (' + chronicGroup + ') mg/kg/day');
  }

  async function analysesPage() {
    const r = await getJson('/api/analyses');
    if (r.status !== 200) { app.append(el('p', { class: 'message bad' }, r.body.error)); return; }
    // Rows as lists, in the order of r.body.columns.
    const list = r.body.analyses.map(row => Object.fromEntries(r.body.columns.map((c, i) => [c, row[i]])));
    const versions = r.body.versions;
    const message = el('p', { class: 'message', id: 'message' });
    const filter = el('input', { type: 'text', placeholder: 'Filter by id, name or product', 'data-action': 'filter', size: 40 });
    const tbody = el('tbody');
    // Roots in table order, each followed by its variants; variants without
    // their root at the end. Grouped in one pass: a table of 10,000
    // analyses must not take 10,000 scans of itself.
    const variantsOf = new Map();
    for (const a of list) {
      if (!a.variant) continue;
      if (!variantsOf.has(a.root)) variantsOf.set(a.root, []);
      variantsOf.get(a.root).push(a);
    }
    const ordered = [];
    for (const root of list) {
      if (root.variant) continue;
      ordered.push(root);
      ordered.push(...(variantsOf.get(root.root) || []));
      variantsOf.delete(root.root);
    }
    for (const orphans of variantsOf.values()) ordered.push(...orphans);
    // The rows are made for the analyses that match the filter, a page of
    // them at a time: a table of 10,000 rows costs the browser seconds to
    // lay out, and nobody reads past the first screens without filtering.
    const PAGE = 500;
    const chosen = new Set();
    let shown = PAGE;
    const count = el('span', { class: 'hint', 'data-count': '' });
    const more = el('button', { 'data-action': 'more', hidden: true }, 'Show more');
    for (const a of ordered) a.text = (a.id + ' ' + a.name + ' ' + a.kind + ' ' + a.product).toLowerCase();
    function rowOf(a) {
      const actions = el('td', {},
        el('button', { 'data-action': 'copy', 'data-id': a.id }, 'Copy'), ' ',
        el('button', { 'data-action': 'variant', 'data-id': a.id }, 'New variant'), ' ',
        el('button', { 'data-action': 'delete', 'data-id': a.id }, 'Delete'));
      const pick = el('input', { type: 'checkbox', 'data-select': a.id, title: 'Select to compare or run' });
      pick.checked = chosen.has(a.id);
      pick.addEventListener('change', () => { if (pick.checked) chosen.add(a.id); else chosen.delete(a.id); });
      return el('tr', { class: a.variant ? 'variant' : 'root', 'data-analysis': a.id },
        el('td', {}, pick),
        el('td', {}, el('a', { href: '/analysis/' + encodeURIComponent(a.id) }, a.id)),
        el('td', {}, a.name), el('td', {}, a.kind), el('td', {}, a.product), lastRun(a.last_run), actions);
    }
    function render() {
      const q = filter.value.toLowerCase();
      const matching = q === '' ? ordered : ordered.filter(a => a.text.includes(q));
      const rows = matching.slice(0, shown).map(rowOf);
      tbody.replaceChildren(...rows);
      count.textContent = rows.length < matching.length
        ? rows.length + ' of ' + matching.length + ' shown' : matching.length + ' analyses';
      more.hidden = rows.length >= matching.length;
    }
    more.addEventListener('click', () => { shown += PAGE * 4; render(); });
    filter.addEventListener('input', () => { shown = PAGE; render(); });
    render();
    tbody.addEventListener('click', async (ev) => {
      const b = ev.target.closest('button');
      if (!b) return;
      const id = b.dataset.id;
      let res;
      if (b.dataset.action === 'delete') {
        if (!window.confirm('Delete analysis ' + id + ' from the tables? Its previous files are kept as .bak.')) return;
        res = await post('/api/analyses/delete', { versions, id, confirm: true });
      } else {
        res = await post('/api/analyses/new', { versions, from: id, as: b.dataset.action === 'variant' ? 'variant' : 'root' });
      }
      if (res.status !== 200) { message.className = 'message bad'; message.textContent = res.body.error; return; }
      if (res.body.id) window.location.assign('/analysis/' + encodeURIComponent(res.body.id));
      else window.location.reload();
    });
    // Several selected: compared side by side, or run (their roots).
    const selected = () => ordered.filter(a => chosen.has(a.id)).map(a => a.id);
    const compare = el('button', { 'data-action': 'compare' }, 'Compare selected');
    compare.addEventListener('click', () => {
      const ids = selected();
      if (ids.length < 2) { message.className = 'message bad'; message.textContent = 'Select two analyses or more to compare.'; return; }
      window.location.assign('/compare?ids=' + encodeURIComponent(ids.join(',')));
    });
    const runSelected = el('button', { 'data-action': 'run-selected' }, 'Run selected…');
    runSelected.addEventListener('click', () => {
      const roots = Array.from(new Set(selected().map(id => String(Math.trunc(Number(id))))));
      window.location.assign('/run' + (roots.length ? '?ids=' + encodeURIComponent(roots.join(',')) : ''));
    });
    // A new analysis set up from nothing: its inputs empty, the people it
    // doses (activity patterns, receptor values) those of the first
    // analysis of its kind.
    const empties = ['Product', 'Article'].map(kind => {
      const like = list.find(a => !a.variant && a.kind === kind);
      const b = el('button', { 'data-action': 'new-empty', 'data-kind': kind,
        title: like ? 'Every input empty; activity patterns and receptor values as analysis ' + like.id : 'No ' + kind.toLowerCase() + ' analysis to start from' },
        'New empty ' + kind.toLowerCase());
      b.disabled = !like;
      b.addEventListener('click', async () => {
        const res = await post('/api/analyses/new', { versions, from: like.id, as: 'empty' });
        if (res.status !== 200) { message.className = 'message bad'; message.textContent = res.body.error; return; }
        window.location.assign('/analysis/' + encodeURIComponent(res.body.id));
      });
      return b;
    });
    app.append(el('div', { class: 'toolbar' }, filter, compare, runSelected, ...empties), message,
      el('table', {}, el('thead', {}, el('tr', {}, el('th', {}, ''), el('th', {}, 'Id'), el('th', {}, 'Name'),
        el('th', {}, 'Product or article'), el('th', {}, 'Product'),
        el('th', {}, 'Last run: largest total doses'), el('th', {}, ''))), tbody),
      el('div', { class: 'toolbar' }, count, more));
    app.dataset.state = 'ready';
  }

  // ---- The editor of one analysis ---------------------------------------
  // Edits of the page: cells set (by table, row and column, against the
  // version shown), rows added (at the end of their table) and rows removed.
  // Sent in that order, removals from the last row up, so every row number
  // means the row of the version shown.
  const state = { id: null, versions: null, edits: new Map(), appends: [], removes: new Map(), seq: 0, inflight: false, dirty: false };
  let activityGrid = null;  // the activity patterns' grid, once built

  function editsList() {
    const removed = (table, row) => (state.removes.get(table) || new Set()).has(row);
    const out = Array.from(state.edits.values()).filter(e => !removed(e.table, e.row));
    for (const a of state.appends) out.push({ table: a.table, op: 'append', values: Object.assign({}, a.values) });
    for (const [table, rows] of state.removes) {
      for (const row of Array.from(rows).sort((x, y) => y - x)) out.push({ table, op: 'remove', row });
    }
    return out;
  }
  function setEdit(table, row, column, value, original, input) {
    const key = table + '\u0000' + row + '\u0000' + column;
    if (value === original) state.edits.delete(key);
    else state.edits.set(key, { table, op: 'set', row, column, value });
    input.classList.toggle('edited', value !== original);
    scheduleEvaluate();
  }

  function hint(f) {
    const parts = [];
    if (f.unit) parts.push(f.unit);
    if (f.rule) parts.push(f.rule);
    else if (f.allowed) parts.push(f.allowed);
    if (f.typical) parts.push('typically ' + f.typical.low + ' to ' + f.typical.high);
    return parts.join('; ');
  }

  function fieldInput(f, table, row, receptor) {
    let input;
    const attrs = { 'data-column': f.column, 'data-receptor': receptor, id: 'f-' + (receptor || '') + f.column,
      title: f.label + (f.note ? ': ' + f.note : '') };
    if (f.kind === 'flag') {
      input = el('select', attrs, el('option', { value: 'True' }, 'True'), el('option', { value: 'False' }, 'False'));
      if (f.value !== 'True' && f.value !== 'False') input.append(el('option', { value: f.value }, f.value));
      input.value = f.value;
    } else {
      input = el('input', Object.assign({ type: 'text', size: receptor ? 7 : 12 }, attrs));
      input.value = f.value;
    }
    const original = f.value;
    input.addEventListener(f.kind === 'flag' ? 'change' : 'input',
      () => setEdit(table, row, f.column, input.value, original, input));
    return input;
  }

  function fieldRow(f, table, row) {
    const input = fieldInput(f, table, row);
    if (!f.present) input.disabled = true;
    return el('div', { class: 'field' },
      el('label', { for: input.id, title: f.column }, f.label || f.column),
      input,
      el('span', { class: 'hint' }, f.column + (hint(f) ? ' \u2014 ' + hint(f) : '') + (f.present ? '' : ' (no such column in the table)')),
      f.column === 'Environment_ID' ? el('span', { class: 'words', 'data-words': 'Environment_ID' }) : null,
      el('div', { class: 'error', 'data-error-for': f.column }));
  }

  function receptorsTable(rec) {
    const head = el('tr', {}, el('th', {}, 'Age group'));
    for (const c of rec.columns) {
      head.append(el('th', { title: c.label + (c.note ? ': ' + c.note : '') }, c.column, c.unit ? el('br') : null, c.unit ? c.unit : null));
    }
    const body = el('tbody');
    for (const r of rec.rows) {
      const tr = el('tr', {}, el('th', {}, r.age_group));
      for (const c of rec.columns) {
        const f = Object.assign({}, c, { value: r.values[c.column] === undefined ? '' : r.values[c.column] });
        const input = fieldInput(f, rec.table, r.row, r.receptor_id);
        if (r.values[c.column] === undefined) input.disabled = true;
        tr.append(el('td', {}, input));
      }
      body.append(tr);
    }
    const errors = el('div', {});
    for (const c of rec.columns) errors.append(el('div', { class: 'error', 'data-error-for': c.column }));
    return el('details', { open: true }, el('summary', {}, 'Receptors: the seven age groups'),
      el('table', {}, el('thead', {}, head), body), errors);
  }

  // The analysis' rows of a table keyed by Analysis_ID (distributions,
  // correlations): each cell a field, a row removed or added as a whole.
  function ownRows(listing, title) {
    const box = el('details', { open: listing.rows.length > 0, 'data-rows': listing.table }, el('summary', {}, title + ' (' + listing.table + ')'));
    if (!listing.present) {
      box.append(el('p', { class: 'hint' }, 'The inputs folder has no ' + listing.table + '.csv.'));
      return box;
    }
    // Distribution rows each get their density, drawn from the server.
    const densities = listing.table === 'tbl_Analysis_Distributions' && window.DuvDensities;
    const head = el('tr', {});
    if (densities) head.append(el('th', {}, 'Density (Kind)'));
    for (const c of listing.columns) head.append(el('th', { title: (c.label || '') + (c.note ? ': ' + c.note : '') }, c.column));
    head.append(el('th', {}, ''));
    const body = el('tbody');
    const cellInput = (c, value, onInput, row) => {
      const input = el('input', { type: 'text', size: 8, 'data-table': listing.table, 'data-column': c.column, 'data-row': row });
      input.value = value;
      input.addEventListener('input', () => onInput(input));
      return el('td', {}, input);
    };
    for (const r of listing.rows) {
      const tr = el('tr', { 'data-row': r.row });
      for (const c of listing.columns) {
        const original = r.values[c.column] === undefined ? '' : r.values[c.column];
        tr.append(cellInput(c, original, input => setEdit(listing.table, r.row, c.column, input.value, original, input), r.row));
      }
      if (densities) tr.prepend(window.DuvDensities.watch(tr, String(r.row), { el, post }));
      const remove = el('button', { 'data-action': 'remove-row' }, 'Remove');
      remove.addEventListener('click', () => {
        if (!state.removes.has(listing.table)) state.removes.set(listing.table, new Set());
        state.removes.get(listing.table).add(r.row);
        tr.remove();
        scheduleEvaluate();
      });
      tr.append(el('td', {}, remove));
      body.append(tr);
    }
    const add = el('button', { 'data-action': 'add-row', 'data-table': listing.table }, 'Add a row');
    add.addEventListener('click', () => {
      const values = {};
      for (const c of listing.columns) values[c.column] = c.column === 'Analysis_ID' ? state.id : '';
      const entry = { table: listing.table, values };
      state.appends.push(entry);
      const tr = el('tr', { 'data-row': 'new' });
      for (const c of listing.columns) {
        tr.append(cellInput(c, values[c.column], input => { entry.values[c.column] = input.value; input.classList.add('edited'); scheduleEvaluate(); }, 'new'));
      }
      if (densities) tr.prepend(window.DuvDensities.watch(tr, 'new', { el, post }));
      const remove = el('button', { 'data-action': 'remove-row' }, 'Remove');
      remove.addEventListener('click', () => {
        state.appends.splice(state.appends.indexOf(entry), 1);
        tr.remove();
        scheduleEvaluate();
      });
      tr.append(el('td', {}, remove));
      body.append(tr);
      scheduleEvaluate();
    });
    box.append(el('table', {}, el('thead', {}, head), body), add);
    return box;
  }

  function editor(a) {
    const form = el('div', { class: 'form' });
    const folded = el('details', { class: 'not-read' }, el('summary', {}, 'Fields this analysis\u2019 models do not read'));
    for (const g of a.groups) {
      const read = g.fields.filter(f => f.read);
      for (const f of g.fields.filter(f => !f.read)) folded.append(fieldRow(f, a.table, a.row));
      if (read.length === 0) continue;
      const box = el('details', { open: true, 'data-group': g.name }, el('summary', {}, g.name));
      for (const f of read) box.append(fieldRow(f, a.table, a.row));
      form.append(box);
    }
    if (a.activity && window.DuvActivityGrid) {
      const env = a.groups.flatMap(g => g.fields).find(f => f.column === 'Environment_ID');
      activityGrid = window.DuvActivityGrid.build(Object.assign({ environment: env ? env.value : '' }, a.activity), { el, setEdit });
      form.append(activityGrid.element);
    }
    form.append(receptorsTable(a.receptors),
      ownRows(a.distributions, 'Distributions of its parameters'),
      ownRows(a.correlations, 'Correlations of its sampled parameters'), folded);
    return form;
  }

  function resultsPanel() {
    return el('div', { class: 'results' },
      el('div', { class: 'toolbar' },
        el('button', { class: 'primary', 'data-action': 'save' }, 'Save'),
        el('span', { class: 'message', id: 'save-message', 'data-message': 'save' })),
      el('div', { id: 'words', class: 'hint' }),
      el('ul', { class: 'problems', id: 'problems' }),
      el('ul', { class: 'warnings', id: 'warnings' }),
      el('div', { id: 'doses' }),
      el('div', { id: 'curve' }),
      el('div', { id: 'verdicts' }));
  }

  function showFindings(res) {
    for (const e of app.querySelectorAll('[data-error-for]')) e.textContent = '';
    for (const i of app.querySelectorAll('.bad')) i.classList.remove('bad');
    const problems = document.getElementById('problems');
    const warnings = document.getElementById('warnings');
    problems.replaceChildren();
    warnings.replaceChildren();
    for (const p of res.problems) {
      problems.append(el('li', {}, p.text));
      if (!p.column) continue;
      for (const e of app.querySelectorAll('[data-error-for="' + CSS.escape(p.column) + '"]')) {
        e.textContent = (e.textContent ? e.textContent + ' ' : '') + p.text;
      }
      for (const i of app.querySelectorAll('[data-column="' + CSS.escape(p.column) + '"]')) i.classList.add('bad');
    }
    if (res.failure) problems.append(el('li', {}, res.failure));
    for (const p of res.table_problems) problems.append(el('li', {}, p.text));
    for (const w of res.warnings) warnings.append(el('li', {}, 'warning: ' + w.text));
  }

  function showDoses(results) {
    const box = document.getElementById('doses');
    box.replaceChildren();
    if (!results) return;
    const head = el('tr', {}, el('th', {}, 'Age group'));
    for (const c of results.columns) head.append(el('th', { class: 'num' }, c.name, el('br'), c.unit));
    const body = el('tbody');
    for (const r of results.rows) {
      const tr = el('tr', {}, el('th', {}, r.age_group));
      for (const c of results.columns) {
        const v = r.values[c.name];
        tr.append(el('td', { class: 'num', 'data-result': c.name, 'data-age-group': r.age_group, 'data-value': v }, readable(v)));
      }
      body.append(tr);
    }
    box.append(el('h3', {}, 'Doses by age group and route'), el('table', {}, el('thead', {}, head), body));
  }

  // The acute day's concentrations, the emission and the in-use hours.
  function showCurve(curve) {
    const box = document.getElementById('curve');
    box.replaceChildren();
    if (!curve) return;
    const W = 520, H = 220, L = 50, R = 10, T = 10, B = 30;
    const xs = curve.x.map(Number);
    const xmax = Math.max(...xs, 1);
    let ymax = 0;
    for (const s of curve.series) for (const y of s.y) { const v = Number(y); if (Number.isFinite(v)) ymax = Math.max(ymax, v); }
    if (ymax <= 0) ymax = 1;
    const X = x => L + (W - L - R) * x / xmax;
    const Y = y => H - B - (H - T - B) * y / ymax;
    const s = svg('svg', { width: W, height: H, viewBox: `0 0 ${W} ${H}`, role: 'img', 'data-chart': 'acute-conc' });
    for (const [a, b] of curve.use_windows) {
      s.append(svg('rect', { x: X(Number(a)), y: T, width: Math.max(1, X(Number(b)) - X(Number(a))), height: H - T - B, fill: '#e8f0fb', 'data-use-window': a + '-' + b }));
    }
    const emission = curve.emission.map(Number);
    for (let i = 0; i < emission.length; i++) {
      if (emission[i] > 0) { s.append(svg('rect', { x: X(xs[i]), y: H - B - 4, width: 1.5, height: 4, fill: '#c0392b', 'data-emission': '' })); }
    }
    const colours = ['#1f5fa8', '#c0392b', '#27ae60', '#8e44ad'];
    curve.series.forEach((ser, k) => {
      let d = '';
      ser.y.forEach((y, i) => { const v = Number(y); if (Number.isFinite(v)) d += (d ? 'L' : 'M') + X(xs[i]).toFixed(1) + ' ' + Y(v).toFixed(1); });
      s.append(svg('path', { d, fill: 'none', stroke: colours[k % colours.length], 'stroke-width': 1.5, 'data-series': ser.name }));
      const t = svg('text', { x: W - R - 150, y: T + 12 + 13 * k, fill: colours[k % colours.length] });
      t.textContent = ser.name;
      s.append(t);
    });
    s.append(svg('line', { x1: L, y1: H - B, x2: W - R, y2: H - B, stroke: '#888' }));
    s.append(svg('line', { x1: L, y1: T, x2: L, y2: H - B, stroke: '#888' }));
    for (let h = 0; h <= 24; h += 6) {
      const t = svg('text', { x: X(h * 60) - 4, y: H - B + 14 });
      t.textContent = String(h);
      s.append(t);
    }
    const yl = svg('text', { x: 2, y: T + 8 });
    yl.textContent = readable(String(ymax)) + ' ' + curve.y_unit;
    s.append(yl);
    const xl = svg('text', { x: W / 2 - 40, y: H - 4 });
    xl.textContent = 'Time of day (h); shaded: in use';
    s.append(xl);
    box.append(el('h3', {}, 'Acute day: air concentration'), s);
  }

  function showVerdicts(res) {
    const box = document.getElementById('verdicts');
    box.replaceChildren();
    if (res.verdicts.length === 0 && res.assessment_gaps.length === 0) return;
    const body = el('tbody');
    for (const v of res.verdicts) {
      const verdict = v.of_concern === null ? 'no ratio' : v.of_concern ? 'of concern' : 'not of concern';
      body.append(el('tr', { 'data-verdict': v.assessment },
        el('td', {}, v.assessment + ' ' + v.assessment_name), el('td', {}, v.kind + ' ' + v.route + ' ' + v.duration),
        el('td', {}, v.row), el('td', { class: 'num', 'data-value': v.ratio }, v.ratio_name + ' ' + readable(v.ratio)),
        el('td', { class: v.of_concern ? 'concern' : 'clear' }, verdict)));
    }
    box.append(el('h3', {}, 'Assessments'), el('table', {}, body));
    for (const g of res.assessment_gaps) box.append(el('p', { class: 'message bad' }, 'Assessment ' + g.assessment + ': ' + g.why));
  }

  // data-state is "ready" only once the answer to the last change shows.
  // A change is evaluated at once; changes made while an evaluation is on
  // its way are gathered into the one evaluation that follows it, so typing
  // never queues more than one request behind the one the server works on.
  function scheduleEvaluate() {
    app.dataset.state = 'pending';
    if (state.inflight) {
      state.dirty = true;
      return;
    }
    evaluateNow();
  }

  async function evaluateNow() {
    const seq = ++state.seq;
    state.inflight = true;
    state.dirty = false;
    app.dataset.state = 'evaluating';
    const r = await post('/api/evaluate', { id: state.id, versions: state.versions, edits: editsList() });
    state.inflight = false;
    if (state.dirty) {  // the page changed meanwhile: this answer is already old
      evaluateNow();
      return;
    }
    if (seq !== state.seq) return;  // a later evaluation is on its way
    if (r.status !== 200) {
      document.getElementById('problems').replaceChildren(el('li', {}, r.body.error));
      showDoses(null);
      app.dataset.state = 'ready';
      return;
    }
    showFindings(r.body);
    showWords(r.body.words);
    if (activityGrid) {
      const env = app.querySelector('[data-column="Environment_ID"]:not([data-table])');
      activityGrid.showPattern(r.body.words.activity_column || null, env ? env.value : undefined);
    }
    showDoses(r.body.results);
    showCurve(r.body.curve);
    showVerdicts(r.body);
    app.dataset.state = 'ready';
  }

  async function save(confirmed) {
    const msg = document.getElementById('save-message');
    msg.className = 'message';
    msg.textContent = 'Saving\u2026';
    const r = await post('/api/save', { id: state.id, versions: state.versions, edits: editsList(), confirm: confirmed });
    if (r.status === 409 && r.body.confirm && !confirmed) {
      const lines = (r.body.problems || []).map(p => p.text).join('\n');
      if (window.confirm('This analysis has problems:\n' + lines + '\n\nSave anyway?')) return save(true);
      msg.className = 'message bad';
      msg.textContent = 'Not saved: the analysis has problems.';
      return;
    }
    if (r.status !== 200) {
      msg.className = 'message bad';
      msg.textContent = 'Not saved: ' + r.body.error;
      return;
    }
    state.versions = r.body.versions;
    state.edits.clear();
    state.appends = [];
    state.removes.clear();
    for (const i of app.querySelectorAll('.edited')) i.classList.remove('edited');
    // The page is loaded again from the saved tables; the message outlives it.
    sessionStorage.setItem('duv-save-message', r.body.saved.length ? 'Saved ' + r.body.saved.join(', ') + '.' : 'Nothing to save.');
    window.location.reload();
  }

  function showWords(words) {
    const parts = [];
    if (words.activity_pattern) parts.push('activity pattern: ' + words.activity_pattern);
    if (words.emission_option) parts.push('emission option ' + words.emission_option);
    document.getElementById('words').textContent = parts.join('; ');
    const env = app.querySelector('[data-words="Environment_ID"]');
    if (env) env.textContent = words.Environment_ID || '';
  }

  async function analysisPage(id) {
    const r = await getJson('/api/analysis/' + encodeURIComponent(id));
    if (r.status !== 200) { app.append(el('p', { class: 'message bad' }, r.body.error)); return; }
    const a = r.body;
    state.id = a.id;
    state.versions = a.versions;
    document.title = 'Analysis ' + a.id + ': ' + a.name;
    app.append(el('h2', {}, 'Analysis ' + a.id + ': ' + a.name + ' (' + a.kind + ')'));
    // A run reads the saved tables: its link names the analysis' root (a
    // variant runs with its root, as on the command line).
    const root = String(Math.trunc(Number(a.id)));
    app.append(el('p', { class: 'links' },
      el('a', { href: '/run?ids=' + encodeURIComponent(root), 'data-action': 'run-analysis' }, 'Run analysis ' + root + ' (saved tables)…'),
      a.id !== root ? el('a', { href: '/compare?ids=' + encodeURIComponent(root + ',' + a.id), 'data-action': 'compare-root' }, 'Compare with its root') : null));
    app.append(el('div', { class: 'layout' }, editor(a), resultsPanel()));
    showWords(a.words);
    app.querySelector('[data-action="save"]').addEventListener('click', () => save(false));
    // Edits live only in the page: leaving it with some asks first.
    window.addEventListener('beforeunload', (ev) => {
      if (editsList().length === 0) return;
      ev.preventDefault();
      ev.returnValue = '';
    });
    const saved = sessionStorage.getItem('duv-save-message');
    if (saved) {
      sessionStorage.removeItem('duv-save-message');
      document.getElementById('save-message').textContent = saved;
    }
    await evaluateNow();
  }

  // The helpers the compare, run and assessments pages (tools.js) build on.
  window.duvWorkbench = { el, svg, getJson, post, readable, app, token };

  const page = app.dataset.page;
  if (page === 'analyses') analysesPage();
  else if (page === 'analysis') analysisPage(app.dataset.id);
})();
