'use strict';
// The compare, run and assessments pages, on the helpers of workbench.js.
// As there: every text from the tables or the server goes in as text or as
// an attribute value, never as markup.
(function () {
  const { el, svg, getJson, post, readable, app } = window.duvWorkbench;
  const page = app.dataset.page;
  const COLOURS = ['#1f5fa8', '#c0392b', '#27ae60', '#8e44ad', '#d35400', '#16a085', '#7f8c8d', '#2c3e50'];

  function bad(text) { return el('p', { class: 'message bad' }, text); }

  // ---- Compare -------------------------------------------------------------
  function inputsTable(c, box, onlyDiffering, unread) {
    const head = el('tr', {}, el('th', {}, 'Group'), el('th', {}, 'Input'), el('th', {}, 'Unit'));
    for (const a of c.analyses) head.append(el('th', {}, a.id));
    const body = el('tbody');
    let shown = 0;
    for (const r of c.inputs) {
      if (!unread && !r.read_by_any) continue;
      if (onlyDiffering && !r.differs) continue;
      const tr = el('tr', { class: r.differs ? 'differs' : null, 'data-column': r.column,
        'data-receptor': r.receptor || null, 'data-differs': r.differs ? 'true' : 'false' },
        el('td', {}, r.group),
        el('th', { title: r.column }, (r.label || r.column) + (r.receptor ? ' (' + r.receptor + ')' : '')),
        el('td', {}, r.unit));
      r.values.forEach((v, k) => {
        tr.append(el('td', { 'data-analysis': c.analyses[k].id, class: r.read[k] ? null : 'hint',
          title: r.read[k] ? null : 'not read by this analysis\u2019 models' }, v === null ? '\u2014' : v));
      });
      body.append(tr);
      shown++;
    }
    box.replaceChildren(shown ? el('table', { 'data-table': 'inputs' }, el('thead', {}, head), body)
      : el('p', { class: 'hint' }, 'No input differs among those shown.'));
  }

  function dosesTable(c) {
    const head = el('tr', {}, el('th', {}, 'Dose'), el('th', {}, 'Age group'));
    c.analyses.forEach((a, k) => head.append(el('th', { class: 'num' }, a.id, k ? el('br') : null, k ? 'ratio to ' + c.analyses[0].id : null)));
    const body = el('tbody');
    for (const col of c.doses.columns) {
      let first = true;
      for (const row of c.doses.rows) {
        const cells = row.cells[col.name];
        const tr = el('tr', {}, el('th', {}, first ? col.name : '', first && col.unit ? el('br') : null, first ? col.unit : null),
          el('td', {}, row.age_group));
        first = false;
        cells.forEach((cell, k) => {
          const td = el('td', { class: 'num', 'data-analysis': c.analyses[k].id, 'data-result': col.name,
            'data-age-group': row.age_group, 'data-value': cell.value }, cell.value === null ? '\u2014' : readable(cell.value));
          if (k > 0 && cell.ratio !== null) {
            // 0 against 0: no ratio to show, and nothing differs.
            const none = cell.ratio === 'nan' && Number(cell.value) === 0;
            const differs = !none && Number(cell.ratio) !== 1;
            td.append(el('br'), el('span', { class: 'ratio', 'data-ratio': cell.ratio }, none ? '\u2014' : '\u00d7' + readable(cell.ratio)));
            if (differs) td.classList.add('differs');
          }
          tr.append(td);
        });
        body.append(tr);
      }
    }
    return el('table', { 'data-table': 'doses' }, el('thead', {}, head), body);
  }

  // Every analysis' acute-day curves on one pair of axes: a colour per
  // analysis, a dash per series.
  function curvesChart(c) {
    const withCurve = c.analyses.filter(a => a.curve);
    if (withCurve.length === 0) return el('p', { class: 'hint' }, 'No curve to draw.');
    const W = 760, H = 260, L = 50, R = 220, T = 10, B = 30;
    let xmax = 1, ymax = 0;
    for (const a of withCurve) {
      for (const x of a.curve.x) xmax = Math.max(xmax, Number(x));
      for (const s of a.curve.series) for (const y of s.y) { const v = Number(y); if (Number.isFinite(v)) ymax = Math.max(ymax, v); }
    }
    if (ymax <= 0) ymax = 1;
    const X = x => L + (W - L - R) * x / xmax;
    const Y = y => H - B - (H - T - B) * y / ymax;
    const s = svg('svg', { width: W, height: H, viewBox: `0 0 ${W} ${H}`, role: 'img', 'data-chart': 'compare-acute-conc' });
    const dashes = ['', '5 3', '2 2', '8 3 2 3'];
    let legend = 0;
    c.analyses.forEach((a, k) => {
      if (!a.curve) return;
      const xs = a.curve.x.map(Number);
      a.curve.series.forEach((ser, j) => {
        let d = '';
        ser.y.forEach((y, i) => { const v = Number(y); if (Number.isFinite(v)) d += (d ? 'L' : 'M') + X(xs[i]).toFixed(1) + ' ' + Y(v).toFixed(1); });
        const colour = COLOURS[k % COLOURS.length];
        s.append(svg('path', { d, fill: 'none', stroke: colour, 'stroke-width': 1.5, 'stroke-dasharray': dashes[j % dashes.length],
          'data-analysis': a.id, 'data-series': ser.name }));
        const t = svg('text', { x: W - R + 10, y: T + 12 + 13 * legend++, fill: colour });
        t.textContent = a.id + ': ' + ser.name;
        s.append(t);
      });
    });
    s.append(svg('line', { x1: L, y1: H - B, x2: W - R, y2: H - B, stroke: '#888' }));
    s.append(svg('line', { x1: L, y1: T, x2: L, y2: H - B, stroke: '#888' }));
    for (let h = 0; h <= 24; h += 6) {
      const t = svg('text', { x: X(h * 60) - 4, y: H - B + 14 });
      t.textContent = String(h);
      s.append(t);
    }
    const yl = svg('text', { x: 2, y: T + 8 });
    yl.textContent = readable(String(ymax)) + ' ' + withCurve[0].curve.y_unit;
    s.append(yl);
    const xl = svg('text', { x: (W - R) / 2 - 40, y: H - 4 });
    xl.textContent = 'Time of day (h)';
    s.append(xl);
    return s;
  }

  async function comparePage(ids) {
    app.dataset.state = 'evaluating';
    const r = await getJson('/api/compare?ids=' + encodeURIComponent(ids));
    if (r.status !== 200) { app.append(bad(r.body.error)); app.dataset.state = 'ready'; return; }
    const c = r.body;
    document.title = 'Compare ' + c.analyses.map(a => a.id).join(', ');
    app.append(el('h2', {}, 'Compare'));
    const names = el('ul', {});
    c.analyses.forEach((a, k) => {
      const li = el('li', { 'data-analysis': a.id },
        el('span', { style: null }, el('a', { href: '/analysis/' + encodeURIComponent(a.id) }, a.id)),
        ' ' + a.name + ' (' + a.kind + ')');
      li.firstChild.style.borderLeft = '12px solid ' + COLOURS[k % COLOURS.length];
      li.firstChild.style.paddingLeft = '4px';
      for (const p of a.problems) li.append(el('div', { class: 'message bad' }, p.text));
      if (a.failure) li.append(el('div', { class: 'message bad' }, a.failure));
      names.append(li);
    });
    app.append(names);

    const onlyDiffering = el('input', { type: 'checkbox', checked: true, 'data-action': 'only-differing' });
    const unread = el('input', { type: 'checkbox', 'data-action': 'include-unread' });
    const inputsBox = el('div', { id: 'compare-inputs' });
    const redraw = () => inputsTable(c, inputsBox, onlyDiffering.checked, unread.checked);
    onlyDiffering.addEventListener('change', redraw);
    unread.addEventListener('change', redraw);
    redraw();
    // The answers first (curves, doses with their ratios), then what made
    // them differ.
    app.append(el('div', { class: 'compare-results' },
        el('div', {}, el('h3', {}, 'Acute day: air concentration'), curvesChart(c)),
        el('div', {}, el('h3', {}, 'Doses by age group and route'), el('div', { class: 'scroll' }, dosesTable(c)))),
      el('h3', {}, 'Inputs'),
      el('div', { class: 'form-row' },
        el('label', {}, onlyDiffering, ' only the inputs that differ'),
        el('label', {}, unread, ' with the fields their models do not read')),
      inputsBox);
    app.dataset.state = 'ready';
  }

  // ---- Run -----------------------------------------------------------------
  function runForm(ids) {
    const f = {
      ids: el('input', { type: 'text', size: 20, 'data-field': 'ids', placeholder: '1,2' }),
      all: el('input', { type: 'checkbox', 'data-field': 'all' }),
      probabilistic: el('input', { type: 'checkbox', 'data-field': 'probabilistic' }),
      iterations: el('input', { type: 'text', size: 8, 'data-field': 'iterations', value: '200' }),
      seed: el('input', { type: 'text', size: 12, 'data-field': 'seed', placeholder: '271828' }),
      // Empty: the program's default (Latin hypercube; Sobol's own design
      // with Sobol indices, which refuse a sampler named).
      sampler: el('select', { 'data-field': 'sampler' }, el('option', { value: '' }, 'default'),
        el('option', { value: 'lhs' }, 'Latin hypercube (lhs)'), el('option', { value: 'mc' }, 'Monte Carlo (mc)')),
      uncertainty: el('input', { type: 'text', size: 6, 'data-field': 'uncertainty_iterations', placeholder: 'none' }),
      sobol: el('input', { type: 'checkbox', 'data-field': 'sobol' }),
      series: el('select', { 'data-field': 'series' }, el('option', { value: 'all' }, 'all'), el('option', { value: 'brief' }, 'brief'), el('option', { value: 'none' }, 'none')),
      report: el('input', { type: 'checkbox', 'data-field': 'report', checked: true }),
    };
    f.ids.value = ids || '';
    const prob = el('fieldset', { 'data-group': 'probabilistic' }, el('legend', {}, 'Probabilistic'),
      el('div', { class: 'form-row' },
        el('label', {}, 'Iterations ', f.iterations), el('label', {}, 'Seed ', f.seed), el('label', {}, 'Sampler ', f.sampler)),
      el('div', { class: 'form-row' },
        el('label', {}, 'Uncertainty iterations (2-D) ', f.uncertainty), el('label', {}, f.sobol, ' Sobol indices')));
    const sync = () => { prob.disabled = !f.probabilistic.checked; f.ids.disabled = f.all.checked; };
    f.probabilistic.addEventListener('change', sync);
    f.all.addEventListener('change', sync);
    sync();
    const box = el('div', { class: 'card' },
      el('div', { class: 'form-row' },
        el('label', {}, 'Root analyses ', f.ids), el('label', {}, f.all, ' every analysis'),
        el('label', {}, 'Series files ', f.series), el('label', {}, f.report, ' report pages')),
      el('div', { class: 'form-row' }, el('label', {}, f.probabilistic, ' probabilistic (sampled inputs of tbl_Analysis_Distributions)')),
      prob);
    const body = () => {
      const b = { series: f.series.value, report: f.report.checked };
      if (f.all.checked) b.all = true; else b.ids = f.ids.value.replace(/\s+/g, '');
      if (f.probabilistic.checked) {
        b.iterations = f.iterations.value.trim();
        b.seed = f.seed.value.trim();
        b.sampler = f.sampler.value;
        b.uncertainty_iterations = f.uncertainty.value.trim();
        if (f.sobol.checked) b.sensitivity = 'sobol';
      }
      return b;
    };
    return { box, body };
  }

  function showRun(s, status) {
    status.dataset.runState = s.state;
    const words = { idle: 'No run yet.', running: 'Running\u2026', done: 'Done.',
      failed: s.stopped ? 'Stopped.' : 'Failed (exit status ' + s.exit_code + ').' };
    const lines = [el('p', { class: s.state === 'failed' ? 'message bad' : 'message', 'data-message': 'run' },
      words[s.state] + (s.state !== 'idle' ? ' ' + s.seconds.toFixed(1) + ' s' : ''))];
    if (s.options && s.options.length) lines.push(el('p', { class: 'hint' }, 'Options: ' + s.options.join(' ')));
    if (s.progress) lines.push(el('p', { class: 'progress', 'data-progress': '' }, s.progress));
    if (s.messages.length) {
      const log = el('div', { class: 'log', 'data-log': 'run' });
      for (const m of s.messages) log.append(el('div', { class: /error|problem|cannot|failed/i.test(m) ? 'message bad' : null }, m));
      lines.push(el('h3', {}, 'Messages'), log);
    }
    if (s.state === 'done' || s.state === 'failed') {
      const list = el('ul', { 'data-outputs': '' });
      const order = n => (n === 'DUV_Report.html' ? 0 : n.endsWith('.html') ? 1 : n.endsWith('.xlsx') ? 2 : 3);
      for (const n of s.outputs.slice().sort((a, b) => order(a) - order(b) || (a < b ? -1 : 1))) {
        list.append(el('li', {}, el('a', { href: '/outputs/' + encodeURIComponent(n), 'data-output': n }, n)));
      }
      lines.push(el('h3', {}, 'Written'), s.outputs.length ? list : el('p', { class: 'hint' }, 'No file written.'));
    }
    status.replaceChildren(...lines);
  }

  async function runPage(ids) {
    app.append(el('h2', {}, 'Run'),
      el('p', { class: 'hint' }, 'Runs the saved tables as the command line does, into the workbench\u2019s outputs folder. One run at a time.'));
    const form = runForm(ids);
    const start = el('button', { class: 'primary', 'data-action': 'start-run' }, 'Run');
    const stop = el('button', { 'data-action': 'stop-run', hidden: true }, 'Stop');
    const message = el('p', { class: 'message', 'data-message': 'start' });
    const status = el('div', { id: 'run-status' });
    app.append(form.box, el('div', { class: 'toolbar' }, start, stop), message, status);
    let timer = null;
    const poll = async () => {
      const r = await getJson('/api/run');
      if (r.status !== 200) return;
      showRun(r.body, status);
      clearTimeout(timer);
      if (r.body.state === 'running') timer = setTimeout(poll, 400);
      app.dataset.state = r.body.state === 'running' ? 'running' : 'ready';
      stop.hidden = r.body.state !== 'running';
    };
    stop.addEventListener('click', async () => {
      const r = await post('/api/run/stop', {});
      if (r.status !== 202) { message.className = 'message bad'; message.textContent = r.body.error; }
      poll();
    });
    start.addEventListener('click', async () => {
      message.className = 'message';
      message.textContent = '';
      const r = await post('/api/run', form.body());
      if (r.status !== 202) { message.className = 'message bad'; message.textContent = r.body.error; return; }
      app.dataset.state = 'running';
      poll();
    });
    await poll();
  }

  // ---- Assessments ---------------------------------------------------------
  // Edits of the two tables, as the editor makes them: cells set in the
  // rows shown, rows appended, rows removed. Sent in an order where every
  // row number holds: sets first (rows as loaded), then appends (at the
  // end), then removes from the last row up.
  const edits = { sets: new Map(), appends: [], removes: new Set() };
  function editList() {
    const out = Array.from(edits.sets.values());
    for (const a of edits.appends) if (!a.removed) out.push({ table: a.table, op: 'append', values: a.values });
    const removes = Array.from(edits.removes).map(k => k.split('\u0000')).map(([table, row]) => ({ table, row: Number(row) }));
    removes.sort((a, b) => b.row - a.row);
    for (const r of removes) out.push({ table: r.table, op: 'remove', row: r.row });
    return out;
  }

  function editableTable(t, onChange) {
    const head = el('tr', {});
    for (const h of t.header) head.append(el('th', {}, h));
    head.append(el('th', {}, ''));
    const body = el('tbody');
    t.rows.forEach((cells, row) => {
      const tr = el('tr', { 'data-row': row });
      cells.forEach((v, i) => {
        const input = el('input', { type: 'text', size: t.header[i] === 'Source' || t.header[i] === 'Assessment_Name' ? 28 : 8,
          'data-table': t.name, 'data-row': row, 'data-column': t.header[i] });
        input.value = v;
        input.addEventListener('input', () => {
          const key = t.name + '\u0000' + row + '\u0000' + t.header[i];
          if (input.value === v) edits.sets.delete(key);
          else edits.sets.set(key, { table: t.name, op: 'set', row, column: t.header[i], value: input.value });
          input.classList.toggle('edited', input.value !== v);
          onChange();
        });
        tr.append(el('td', {}, input));
      });
      const remove = el('button', { 'data-action': 'remove-row' }, 'Remove');
      remove.addEventListener('click', () => {
        const key = t.name + '\u0000' + row;
        if (edits.removes.has(key)) edits.removes.delete(key); else edits.removes.add(key);
        tr.classList.toggle('removed', edits.removes.has(key));
        remove.textContent = edits.removes.has(key) ? 'Keep' : 'Remove';
        onChange();
      });
      tr.append(el('td', {}, remove));
      body.append(tr);
    });
    const add = el('button', { 'data-action': 'add-row', 'data-table': t.name }, 'Add a row');
    add.addEventListener('click', () => {
      const a = { table: t.name, values: {}, removed: false };
      for (const h of t.header) a.values[h] = '';
      edits.appends.push(a);
      const tr = el('tr', { class: 'added' });
      for (const h of t.header) {
        const input = el('input', { type: 'text', size: 8, 'data-table': t.name, 'data-new-row': '', 'data-column': h });
        input.addEventListener('input', () => { a.values[h] = input.value; onChange(); });
        tr.append(el('td', {}, input));
      }
      const remove = el('button', {}, 'Remove');
      remove.addEventListener('click', () => { a.removed = true; tr.remove(); onChange(); });
      tr.append(el('td', {}, remove));
      body.append(tr);
      onChange();
    });
    return el('div', {}, el('table', { 'data-table': t.name }, el('thead', {}, head), body), add);
  }

  function showAssessments(res, box) {
    const cards = el('div', { class: 'cards' });
    for (const a of res.assessments) {
      const card = el('div', { class: 'card', 'data-assessment': a.id },
        el('h3', {}, a.id + ': ' + a.name),
        el('p', { class: 'hint' }, 'Members: ' + a.members.map(m => m.id + (m.name ? ' ' + m.name : '')).join('; ')));
      if (a.gap) card.append(el('p', { class: 'message bad', 'data-gap': a.id }, a.gap));
      const body = el('tbody');
      for (const v of a.verdicts) {
        const verdict = v.of_concern === null ? 'no ratio' : v.of_concern ? 'of concern' : 'not of concern';
        body.append(el('tr', { 'data-verdict': a.id },
          el('td', {}, v.kind + ' ' + v.route + ' ' + v.duration), el('td', {}, v.row),
          el('td', { class: 'num', 'data-value': v.ratio }, v.ratio_name + ' ' + readable(v.ratio)),
          el('td', { class: v.of_concern ? 'concern' : 'clear' }, verdict)));
      }
      if (a.verdicts.length) card.append(el('table', {}, body));
      cards.append(card);
    }
    const problems = el('ul', { class: 'problems' });
    for (const p of res.problems) problems.append(el('li', {}, p));
    box.replaceChildren(problems, res.assessments.length ? cards : el('p', { class: 'hint' }, 'No assessment.'));
  }

  async function assessmentsPage() {
    const r = await getJson('/api/assessments');
    if (r.status !== 200) { app.append(bad(r.body.error)); return; }
    const versions = r.body.versions;
    app.append(el('h2', {}, 'Assessments and their reference values'));
    const verdicts = el('div', { id: 'assessment-verdicts' });
    const message = el('span', { class: 'message', 'data-message': 'save' });
    const saveButton = el('button', { class: 'primary', 'data-action': 'save' }, 'Save');
    let seq = 0, timer = null;
    const evaluate = async () => {
      const mine = ++seq;
      app.dataset.state = 'evaluating';
      const e = await post('/api/assessments/evaluate', { versions, edits: editList() });
      if (mine !== seq) return;
      if (e.status !== 200) verdicts.replaceChildren(bad(e.body.error));
      else showAssessments(e.body, verdicts);
      app.dataset.state = 'ready';
    };
    const changed = () => { clearTimeout(timer); timer = setTimeout(evaluate, 120); };
    const tables = el('div', {});
    for (const t of r.body.tables) {
      tables.append(el('h3', {}, t.name));
      if (!t.present) { tables.append(el('p', { class: 'hint' }, 'There is no ' + t.name + '.csv in the inputs folder.')); continue; }
      tables.append(editableTable(t, changed));
    }
    const known = el('p', { class: 'hint' }, 'Analyses: ' + r.body.analyses.map(a => a.id + (a.name ? ' ' + a.name : '')).join('; '));
    saveButton.addEventListener('click', async () => {
      message.className = 'message';
      message.textContent = 'Saving\u2026';
      const s = await post('/api/save', { versions, edits: editList() });
      if (s.status !== 200) { message.className = 'message bad'; message.textContent = 'Not saved: ' + s.body.error; return; }
      message.textContent = s.body.saved.length ? 'Saved ' + s.body.saved.join(', ') + '.' : 'Nothing to save.';
      window.location.reload();
    });
    app.append(el('div', { class: 'toolbar' }, saveButton, message), tables, known, el('h3', {}, 'Verdicts'), verdicts);
    await evaluate();
  }

  if (page === 'compare') comparePage(app.dataset.id);
  else if (page === 'run') runPage(app.dataset.id);
  else if (page === 'assessments') assessmentsPage();
})();
