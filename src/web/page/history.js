// The history on the page: the visited-sites and violation logs with the history
// windows' choices (dates, host), and a host page's hour and day charts, its visits, its
// violations and its external addresses, all read from /api/history. Texts from the
// network are set as text, never as markup.
'use strict';

const FIELD_TEXTS = {
  sourceIp: '출발지 IP', destinationIp: '목적지 IP', hostIp: '호스트 IP', hostName: '사이트',
  page: '페이지', count: '횟수', visitTime: '방문 시각', beginTime: '실행 시작', ip: 'IP', type: '종류',
  speed: '평균 속도 (B/s)', duration: '지속 시간 (초)', alarmTime: '경보 시각', bytes: '바이트',
};
const SHOWN_ROWS = 200;

function dayText(date) {
  const pad = (n) => String(n).padStart(2, '0');
  return date.getFullYear() + '-' + pad(date.getMonth() + 1) + '-' + pad(date.getDate());
}

function daysAgo(n) {
  const d = new Date();
  d.setDate(d.getDate() - n);
  return dayText(d);
}

function historyQuery(table, choice, format) {
  const params = new URLSearchParams();
  Object.entries(choice).forEach(([k, v]) => { if (v) params.set(k, v); });
  if (format) params.set('format', format);
  const text = params.toString();
  return '/api/history/' + table + (text ? '?' + text : '');
}

async function readHistory(table, choice) {
  const res = await fetch(historyQuery(table, choice));
  const body = await res.json();
  if (!res.ok) throw new Error(body.error || String(res.status));
  return body;
}

// The newest rows first, at most SHOWN_ROWS, in a table; a note says what was left out.
function showRows(table, note, rows, fields) {
  const newest = rows.slice(-SHOWN_ROWS).reverse();
  const headers = fields.map((f) => T(FIELD_TEXTS[f] || f));
  fillTable(table, headers, newest.map((r) => fields.map((f) => (r[f] === null ? '' : String(r[f]).replace('T', ' ')))), 99);
  note.textContent = rows.length === 0 ? T('행 없음')
    : rows.length > SHOWN_ROWS ? T('가장 최근 행만 표시합니다') + ' (' + SHOWN_ROWS + ' / ' + rows.length + ')' : '';
}

const TABLE_FIELDS = {
  visits: ['sourceIp', 'hostName', 'page', 'count', 'visitTime'],
  visits6: ['sourceIp', 'hostIp', 'hostName', 'page', 'count', 'visitTime'],
  violations: ['ip', 'type', 'speed', 'duration', 'alarmTime'],
  paths: ['destinationIp', 'bytes', 'beginTime'],
  paths6: ['sourceIp', 'destinationIp', 'bytes', 'beginTime'],
};

async function showHistoryChoice(event) {
  if (event) event.preventDefault();
  const table = document.getElementById('history-table').value;
  const choice = { from: document.getElementById('history-from').value, to: document.getElementById('history-to').value,
    host: document.getElementById('history-host').value.trim() };
  document.getElementById('history-csv').href = historyQuery(table, choice, 'csv');
  const note = document.getElementById('history-note');
  try {
    showRows(document.getElementById('history-rows'), note, await readHistory(table, choice), TABLE_FIELDS[table]);
  } catch (e) {
    document.getElementById('history-rows').tHead.replaceChildren();
    document.getElementById('history-rows').tBodies[0].replaceChildren();
    note.textContent = e.message;
  }
}

function speedChart(canvas, labels, series) {
  const old = Chart.getChart(canvas);
  if (old) old.destroy();
  return new Chart(canvas, {
    type: 'bar',
    data: { labels, datasets: series.map(([label, color, data]) => ({ label: T(label), backgroundColor: color, data })) },
    options: { animation: false, responsive: true, maintainAspectRatio: false, scales: { y: { beginAtZero: true } },
      plugins: { legend: { position: 'bottom' } } },
  });
}

// The hour chart (the last two days) and the day chart (the last 31 days, each day's
// highest speeds) of a host, from its hourly statistics rows.
function showHostCharts(rows) {
  const recent = rows.filter((r) => r.stepTime >= daysAgo(1));
  speedChart(document.getElementById('hour-chart'), recent.map((r) => r.stepTime.slice(5, 13).replace('T', ' ') + 'h'), [
    ['인터넷 받기', '#d2691e', recent.map((r) => r.internetDownloadSpeed)],
    ['인터넷 보내기', '#8e44ad', recent.map((r) => r.internetUploadSpeed)]]);
  const days = new Map();
  rows.forEach((r) => {
    const day = r.stepTime.slice(0, 10);
    const d = days.get(day) || [0, 0];
    days.set(day, [Math.max(d[0], r.internetDownloadMaxSpeed), Math.max(d[1], r.internetUploadMaxSpeed)]);
  });
  speedChart(document.getElementById('day-chart'), [...days.keys()], [
    ['인터넷 받기', '#d2691e', [...days.values()].map((d) => d[0])],
    ['인터넷 보내기', '#8e44ad', [...days.values()].map((d) => d[1])]]);
}

async function showHostHistory(address) {
  const host = { host: address, from: daysAgo(30) };
  const parts = [
    ['statistics', null, null, showHostCharts],
    ['visits', 'host-visits', 'host-visits-note'],
    ['violations', 'host-violations', 'host-violations-note'],
    ['paths', 'host-paths', 'host-paths-note'],
    ['visits6', 'host-visits6', 'host-visits6-note'],
    ['paths6', 'host-paths6', 'host-paths6-note'],
  ];
  for (const [table, tableId, noteId, show] of parts) {
    try {
      const rows = await readHistory(table, host);
      if (show) show(rows);
      else showRows(document.getElementById(tableId), document.getElementById(noteId),
        table === 'paths' ? rows.filter((r) => r.sourceIp === address) : rows, TABLE_FIELDS[table]);
    } catch (e) {
      if (noteId) document.getElementById(noteId).textContent = e.message;
    }
  }
}

function startHistory() {
  document.getElementById('history-from').value = daysAgo(1);
  document.getElementById('history-to').value = daysAgo(0);
  document.getElementById('history-form').addEventListener('submit', showHistoryChoice);
  showHistoryChoice();
}
