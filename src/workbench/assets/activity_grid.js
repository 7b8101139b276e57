'use strict';
// The activity patterns of an analysis' root as a grid: a row of 24 hours
// per pattern and day (the day without use, tbl_Analysis_Activity; the day
// of use, tbl_Analysis_Activity_InUse, with its InUse hours), each cell the
// place of that hour. A place is painted by choosing it and dragging across
// the hours of a row (mouse, pen or touch: pointer events); every painted
// cell is an edit of its table's cell, made through the editor's own edit
// list, so the live results follow and Save writes it as any other edit.
// The rows of the pattern the analysis' switches choose are the ones its
// models read; the others are dimmed.
window.DuvActivityGrid = (function () {
  const DAYS = ['day without use', 'day of use'];
  const PATTERN_WORDS = { SAH: 'stays at home', Part_Time: 'works part time', Full_Time: 'works full time' };
  // One colour per location code: the residence in warm and green shades,
  // places away from it in greys and blues.
  const COLOURS = {
    1: '#f6c85f', 2: '#9fd38a', 3: '#6fb7d6', 4: '#c9a3e0', 5: '#f29e9e', 6: '#b5d99c', 7: '#f7d9a8',
    8: '#a6e0d4', 9: '#d0d4da', 10: '#b9c2cc', 11: '#9eb0c4', 12: '#8fa2bd',
  };

  function colourOf(code) {
    const n = Number(code);
    return Object.prototype.hasOwnProperty.call(COLOURS, n) ? COLOURS[n] : '#ffffff';
  }

  // activity: the editor answer's `activity`, with `environment` the
  // analysis' Environment_ID as shown; h: the editor's helpers
  // { el, setEdit(table, row, column, value, original, node) }.
  function build(activity, h) {
    const el = h.el;
    const words = new Map(activity.locations.map(l => [l.code, l]));
    const cellOf = code => (words.has(String(Number(code))) && code.trim() !== '' ? words.get(String(Number(code))).cell : code);
    const wordOf = code => (words.has(String(Number(code))) && code.trim() !== '' ? words.get(String(Number(code))).word : 'location ' + code);
    let chosen = activity.locations[0] ? activity.locations[0].code : '1';

    // The palette: the place a drag paints.
    const palette = el('div', { class: 'palette', role: 'radiogroup', 'aria-label': 'Place to paint' });
    const choose = (code) => {
      chosen = code;
      for (const b of palette.querySelectorAll('button')) b.setAttribute('aria-pressed', String(b.dataset.place === code));
    };
    for (const l of activity.locations) {
      const b = el('button', { type: 'button', 'data-place': l.code, title: l.word, 'aria-pressed': 'false' },
        el('span', { class: 'swatch', style: 'background:' + colourOf(l.code) }), l.short);
      b.addEventListener('click', () => choose(l.code));
      palette.append(b);
    }
    choose(chosen);

    const table = el('table', { class: 'activity-grid', 'data-activity-grid': '' });
    const cells = [];  // every painted cell, with what it edits

    function setCell(cell, value) {
      if (cell.dataset.value === value) return;
      cell.dataset.value = value;
      h.setEdit(cell.dataset.activityTable, Number(cell.dataset.row), cell.dataset.group, value, cell.dataset.original, cell);
      draw(cell);
    }
    function draw(cell) {
      const v = cell.dataset.value;
      if (cell.dataset.group === 'InUse') {
        const inUse = v.trim().toLowerCase() === 'true';
        cell.classList.toggle('in-use', inUse);
        cell.textContent = inUse ? 'use' : '';
        cell.title = 'hour ' + cell.dataset.hour + ': ' + (inUse ? 'in use (a use window starts at the first hour of a run)' : 'not in use') + ' \u2014 ' + v;
        // The day of use's places of this hour carry the mark too.
        for (const c of table.querySelectorAll('td[data-activity-table="' + cell.dataset.activityTable + '"][data-hour="' + CSS.escape(cell.dataset.hour) + '"]')) {
          if (c !== cell) c.classList.toggle('hour-in-use', inUse);
        }
        return;
      }
      cell.style.background = colourOf(v);
      cell.textContent = cellOf(v);
      cell.title = 'hour ' + cell.dataset.hour + ': ' + wordOf(v);
    }

    const head = el('tr', {}, el('th', {}, 'Hour'));
    const hours = (activity.days[0].rows.length ? activity.days[0] : activity.days[1]).rows.map(r => r.hour);
    for (const hour of hours) head.append(el('th', { class: 'hour' }, hour));
    table.append(el('thead', {}, head));

    for (const pattern of activity.patterns) {
      const body = el('tbody', { 'data-pattern': pattern });
      activity.days.forEach((day, d) => {
        if (!day.present || !day.columns.includes(pattern)) return;
        const tr = el('tr', { 'data-activity-table': day.table, 'data-group': pattern },
          el('th', { title: (PATTERN_WORDS[pattern] || pattern) + ', ' + DAYS[d] + ': ' + day.table + ', column ' + pattern },
            pattern + ', ' + DAYS[d]));
        for (const r of day.rows) {
          const v = r.values[pattern] === undefined ? '' : r.values[pattern];
          const td = el('td', { class: 'place', 'data-activity-table': day.table, 'data-group': pattern, 'data-hour': r.hour,
            'data-row': r.row, 'data-value': v, 'data-original': v });
          draw(td);
          cells.push(td);
          tr.append(td);
        }
        body.append(tr);
        if (d === 1 && day.columns.includes('InUse')) {
          const use = el('tr', { 'data-activity-table': day.table, 'data-group': 'InUse' },
            el('th', { title: 'hours of use of the day of use: ' + day.table + ', column InUse' }, 'in use'));
          for (const r of day.rows) {
            const v = r.values.InUse === undefined ? '' : r.values.InUse;
            const td = el('td', { class: 'use', 'data-activity-table': day.table, 'data-group': 'InUse', 'data-hour': r.hour,
              'data-row': r.row, 'data-value': v, 'data-original': v });
            use.append(td);
            cells.push(td);
          }
          body.append(use);
        }
      });
      table.append(body);
    }
    for (const c of cells) if (c.dataset.group === 'InUse') draw(c);

    // Painting: a press on a cell starts it, every cell of the same row the
    // pointer passes over takes the value, a release anywhere ends it. The
    // cell under the pointer is looked up by position: a touch keeps
    // sending its events to the cell it started on.
    let stroke = null;
    const cellAt = (x, y) => {
      const t = document.elementFromPoint(x, y);
      const c = t && t.closest ? t.closest('td[data-group]') : null;
      return c && stroke && c.parentElement === stroke.row ? c : null;
    };
    table.addEventListener('pointerdown', (ev) => {
      const c = ev.target.closest('td[data-group]');
      if (!c || ev.button > 0) return;
      ev.preventDefault();
      const value = c.dataset.group === 'InUse'
        ? (c.dataset.value.trim().toLowerCase() === 'true' ? 'False' : 'True')
        : chosen;
      stroke = { row: c.parentElement, value };
      setCell(c, value);
    });
    table.addEventListener('pointermove', (ev) => {
      if (!stroke) return;
      const c = cellAt(ev.clientX, ev.clientY);
      if (c) setCell(c, stroke.value);
    });
    const end = () => { stroke = null; };
    window.addEventListener('pointerup', end);
    window.addEventListener('pointercancel', end);

    const legend = el('ul', { class: 'legend' });
    for (const l of activity.locations) {
      legend.append(el('li', {}, el('span', { class: 'swatch', style: 'background:' + colourOf(l.code) }), l.cell + ' ' + l.short + ': ' + l.word));
    }
    const note = el('p', { class: 'hint', 'data-activity-note': '' });
    const box = el('details', { open: true, 'data-activity': '' },
      el('summary', {}, 'Activity patterns: where the person is, hour by hour'),
      el('p', { class: 'hint' }, 'Rows of root analysis ' + activity.root + ' (shared by its variants). Choose a place, then press and drag along a row\u2019s hours; drag along the in-use row to mark hours of use.'),
      palette, el('div', { class: 'grid-scroll' }, table), note, legend);

    // Marks the rows the models read: the pattern the switches choose (null:
    // none chosen, which the problems list names); and the place of use
    // (Environment_ID) in the palette, so that one can paint the user there.
    function showPattern(pattern, environment) {
      for (const b of palette.querySelectorAll('button')) {
        const here = environment !== undefined && environment.trim() !== '' && Number(environment) === Number(b.dataset.place);
        b.classList.toggle('place-of-use', here);
        b.title = wordOf(b.dataset.place) + (here ? '; the place of use (Environment_ID)' : '');
      }
      for (const body of table.tBodies) {
        body.dataset.read = String(activity.read && pattern === body.dataset.pattern);
      }
      if (cells.length === 0) return;
      note.textContent = !activity.read ? 'This analysis\u2019 models do not read the activity tables.'
        : pattern ? 'Its models read the rows of \u201c' + (PATTERN_WORDS[pattern] || pattern) + '\u201d (' + pattern + '); the others are dimmed.'
          : 'No activity pattern is chosen (chk_SAH, chk_Part_Time, chk_Full_Time).';
    }
    if (cells.length === 0) note.textContent = 'The activity tables hold no rows of root analysis ' + activity.root + '.';
    showPattern(activity.pattern, activity.environment);
    return { element: box, showPattern };
  }

  return { build };
})();
