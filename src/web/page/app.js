// The live page: the host list and the network's categories, updated at every step by the
// server's event stream (or, while that is broken, by reading the JSON every step), and a
// page per host with its counters and a chart of its speeds. Every text from the network
// is set as text (textContent), never as markup.
'use strict';

const STEP_MS = 3000;
const state = { lang: 'ko', hosts: null, run: null, sortColumn: 0, sortUp: true, chart: null, chartHost: null, polling: null };

function T(text) {
  if (state.lang === 'ko') return text;
  const table = (window.OMBRIX_TEXTS && window.OMBRIX_TEXTS.en) || {};
  return table[text] || text;
}

function columnHeader(column) {
  const table = window.OMBRIX_TEXTS && window.OMBRIX_TEXTS.columns[state.lang];
  return (table && table[String(column.stringId)]) || column.header;
}

function el(tag, text, cls) {
  const e = document.createElement(tag);
  if (text !== undefined && text !== null) e.textContent = String(text);
  if (cls) e.className = cls;
  return e;
}

function translatePage() {
  document.documentElement.lang = state.lang;
  document.querySelectorAll('[data-text]').forEach((e) => { e.textContent = T(e.dataset.text); });
  document.title = T('옴브릭스뷰 실시간 모니터');
}

function bytesText(n) {
  return Number(n).toLocaleString(state.lang === 'ko' ? 'ko-KR' : 'en-US');
}

// "2026-12-14T10:00:00" as "2026-12-14 10:00:00".
function timeText(iso) {
  return String(iso).replace('T', ' ');
}

function runLine(run) {
  const parts = [T('시각') + ' ' + timeText(run.time) + ' (UTC' + run.utcOffset + ')',
    T('모니터링 시작') + ' ' + timeText(run.runStart),
    T('호스트') + ' ' + run.hosts,
    T('사용률') + ' ' + run.usage];
  if (run.droppedFrames > 0) parts.push(T('버려진 프레임') + ' ' + run.droppedFrames);
  if (run.suspectFrames > 0) parts.push(T('의심 프레임') + ' ' + run.suspectFrames);
  if (run.pathsLeftOut > 0) parts.push(T('빠진 경로') + ' ' + run.pathsLeftOut);
  if (run.visitsLeftOut > 0) parts.push(T('빠진 방문') + ' ' + run.visitsLeftOut);
  if (run.store.reachable) parts.push(T('저장소') + ': ' + T('정상'));
  else parts.push(T('저장소') + ': ' + T('연결 끊김') + ' ' + timeText(run.store.since) + ', ' + T('대기 중인 단계') + ' ' + run.store.waitingSteps);
  if (run.store.droppedSteps > 0) parts.push(T('버려진 단계') + ' ' + run.store.droppedSteps);
  return parts.join(' · ');
}

const CATEGORY_TEXTS = { web: '웹', mail: '메일', news: '뉴스', fileshare: '파일 공유', udp: 'UDP', other: '기타' };

function fillTable(table, headers, rows, numericFrom) {
  const head = table.tHead, body = table.tBodies[0];
  head.replaceChildren();
  body.replaceChildren();
  const hr = document.createElement('tr');
  headers.forEach((h) => hr.appendChild(el('th', h)));
  head.appendChild(hr);
  rows.forEach((row) => {
    const tr = document.createElement('tr');
    row.forEach((cell, i) => tr.appendChild(el('td', cell, i >= numericFrom ? 'number' : '')));
    body.appendChild(tr);
  });
}

function showCategories(run) {
  const rows = run.categories.map((c) => [T(CATEGORY_TEXTS[c.name] || c.name), bytesText(c.down), bytesText(c.up)]);
  fillTable(document.getElementById('categories'), [T('서비스'), T('받기 (바이트)'), T('보내기 (바이트)')], rows, 1);
}

function compareCells(a, b) {
  const x = parseFloat(String(a).replace(/,/g, '')), y = parseFloat(String(b).replace(/,/g, ''));
  const numeric = /^[-\d.,\s%]+$/;
  if (!isNaN(x) && !isNaN(y) && numeric.test(a) && numeric.test(b) && !/^\d+\.\d+\.\d+\.\d+$/.test(a)) return x - y;
  if (/^\d+\.\d+\.\d+\.\d+$/.test(a) && /^\d+\.\d+\.\d+\.\d+$/.test(b)) {
    const p = a.split('.').map(Number), q = b.split('.').map(Number);
    for (let i = 0; i < 4; i++) if (p[i] !== q[i]) return p[i] - q[i];
    return 0;
  }
  return String(a).localeCompare(String(b));
}

function sortedHosts(hosts) {
  const column = state.sortColumn, sign = state.sortUp ? 1 : -1;
  return hosts.slice().sort((a, b) => sign * compareCells(a.cells[column] || '', b.cells[column] || ''));
}

function hostHeaderRow(columns) {
  const tr = document.createElement('tr');
  columns.forEach((c, i) => {
    const th = el('th', columnHeader(c));
    if (i === state.sortColumn) th.className = state.sortUp ? 'sorted-up' : 'sorted-down';
    th.addEventListener('click', () => {
      state.sortUp = state.sortColumn === i ? !state.sortUp : true;
      state.sortColumn = i;
      showHosts(state.hosts);
    });
    tr.appendChild(th);
  });
  return tr;
}

function hostRow(host) {
  const tr = document.createElement('tr');
  host.cells.forEach((cell, i) => {
    const td = el('td', null, i >= 2 ? 'number' : '');
    if (i === 0) {
      const a = el('a', cell);
      a.href = '#host=' + encodeURIComponent(host.address);
      td.appendChild(a);
    } else {
      td.textContent = cell;
    }
    tr.appendChild(td);
  });
  return tr;
}

function showHosts(hosts) {
  const table = document.getElementById('hosts');
  table.tHead.replaceChildren(hostHeaderRow(hosts.columns));
  const body = document.createDocumentFragment();
  sortedHosts(hosts.hosts).forEach((h) => body.appendChild(hostRow(h)));
  table.tBodies[0].replaceChildren(body);
}

function counterRows(b) {
  return [
    [T('로컬') + ' TCP', bytesText(b.localTcpDown), bytesText(b.localTcpUp)],
    [T('로컬') + ' UDP', bytesText(b.localUdpDown), bytesText(b.localUdpUp)],
    [T('인터넷') + ' TCP', bytesText(b.internetTcpDown), bytesText(b.internetTcpUp)],
    [T('인터넷') + ' UDP', bytesText(b.internetUdpDown), bytesText(b.internetUdpUp)],
  ];
}

const SERIES = [['localDown', '로컬 받기', '#1119a6'], ['localUp', '로컬 보내기', '#1aaf3e'],
  ['internetDown', '인터넷 받기', '#d2691e'], ['internetUp', '인터넷 보내기', '#8e44ad']];

function makeChart(points) {
  if (state.chart) state.chart.destroy();
  const datasets = SERIES.map(([key, label, color]) => ({
    label: T(label), borderColor: color, backgroundColor: color, pointRadius: 0, borderWidth: 2, tension: 0.2,
    data: points.map((p) => p[key]),
  }));
  state.chart = new Chart(document.getElementById('speed-chart'), {
    type: 'line',
    data: { labels: points.map((p) => p.time.slice(11)), datasets },
    options: { animation: false, responsive: true, maintainAspectRatio: false,
      scales: { y: { beginAtZero: true } }, plugins: { legend: { position: 'bottom' } } },
  });
}

function chartStep(host, time) {
  if (!state.chart) return;
  const data = state.chart.data;
  data.labels.push(time.slice(11));
  SERIES.forEach(([key], i) => data.datasets[i].data.push(host.speed[key]));
  if (data.labels.length > 200) { data.labels.shift(); data.datasets.forEach((d) => d.data.shift()); }
  state.chart.update('none');
}

function showHostCounters(host) {
  document.getElementById('host-title').textContent = host.address + (host.alias ? ' (' + host.alias + ')' : '');
  fillTable(document.getElementById('host-counters'), ['', T('받기 (바이트)'), T('보내기 (바이트)')], counterRows(host.bytes), 1);
}

async function openHost(address) {
  state.chartHost = address;
  const res = await fetch('/api/hosts/' + encodeURIComponent(address));
  if (!res.ok) {
    document.getElementById('host-title').textContent = address + ': ' + T('호스트 없음');
    return;
  }
  const data = await res.json();
  showHostCounters(data.host);
  makeChart(data.speeds);
  showHostHistory(address);
}

function route() {
  const match = /^#host=(.+)$/.exec(location.hash);
  document.getElementById('list-view').hidden = !!match;
  document.getElementById('host-view').hidden = !match;
  if (match) openHost(decodeURIComponent(match[1]));
  else state.chartHost = null;
}

function applyStep(run, hosts) {
  if (run.language && run.language !== state.lang) { state.lang = run.language; translatePage(); }
  state.run = run;
  state.hosts = hosts;
  document.getElementById('run-line').textContent = runLine(run);
  showCategories(run);
  showHosts(hosts);
  if (state.chartHost) {
    const host = hosts.hosts.find((h) => h.address === state.chartHost);
    if (host) { showHostCounters(host); chartStep(host, run.time); }
  }
  document.body.dataset.step = String(run.step);
  document.body.dataset.stepAt = String(Date.now());
}

async function poll() {
  try {
    const [run, hosts] = await Promise.all([fetch('/api/run').then((r) => r.json()), fetch('/api/hosts').then((r) => r.json())]);
    if (!state.run || run.step !== state.run.step) applyStep(run, hosts);
  } catch (e) { /* the next step tries again */ }
}

function startPolling() {
  if (state.polling) return;
  document.getElementById('stream-note').hidden = false;
  state.polling = setInterval(poll, STEP_MS);
  setTimeout(() => { stopPolling(); listen(); }, 30000);
}

function stopPolling() {
  clearInterval(state.polling);
  state.polling = null;
  document.getElementById('stream-note').hidden = true;
}

function listen() {
  const source = new EventSource('/api/events');
  source.addEventListener('step', (e) => {
    const data = JSON.parse(e.data);
    applyStep(data.run, data.hosts);
  });
  source.onerror = () => { source.close(); startPolling(); };
}

async function start() {
  const run = await fetch('/api/run').then((r) => r.json());
  state.lang = run.language;
  translatePage();
  await poll();
  window.addEventListener('hashchange', route);
  route();
  listen();
  startHistory();
}

start();
