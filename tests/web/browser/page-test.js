// The web page in a real browser against the real program: the host list appears and
// follows the steps, sorting works, a host page draws its chart, the language follows
// Accept-Language; all over TLS with a login. Pictures of both pages in both languages
// go to the folder given.
'use strict';
const assert = require('assert');
const { spawn, execFileSync } = require('child_process');
const fs = require('fs');
const net = require('net');
const os = require('os');
const path = require('path');
const puppeteer = require('puppeteer-core');

const [program, pictures] = process.argv.slice(2);
const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'ombrix-web-'));
const USER = 'viewer';
const PASSWORD = 'pass word 1';

// --- a capture written by hand: UDP frames between inside hosts and the internet ---
function checksum(buf) {
  let sum = 0;
  for (let i = 0; i < buf.length; i += 2) sum += buf.readUInt16BE(i);
  while (sum > 0xffff) sum = (sum & 0xffff) + (sum >>> 16);
  return (~sum) & 0xffff;
}
function ipFrame(src, dst, protocol, transport, seconds) {
  const ip = Buffer.alloc(20);
  ip.writeUInt8(0x45, 0); ip.writeUInt16BE(20 + transport.length, 2); ip.writeUInt8(64, 8); ip.writeUInt8(protocol, 9);
  src.split('.').forEach((b, i) => ip.writeUInt8(Number(b), 12 + i));
  dst.split('.').forEach((b, i) => ip.writeUInt8(Number(b), 16 + i));
  ip.writeUInt16BE(checksum(ip), 10);
  const eth = Buffer.from([2, 0, 0, 0, 0, 1, 2, 0, 0, 0, 0, Number(src.split('.')[3]) & 0xff, 8, 0]);
  const data = Buffer.concat([eth, ip, transport]);
  const record = Buffer.alloc(16);
  record.writeUInt32LE(seconds, 0); record.writeUInt32LE(0, 4);
  record.writeUInt32LE(data.length, 8); record.writeUInt32LE(data.length, 12);
  return Buffer.concat([record, data]);
}
function frame(src, dst, payload, seconds) {
  const udp = Buffer.alloc(8 + payload);
  udp.writeUInt16BE(40000, 0); udp.writeUInt16BE(5004, 2); udp.writeUInt16BE(udp.length, 4);
  return ipFrame(src, dst, 17, udp, seconds);
}
// A web request whose host name and page are markup: what a hostile host can send.
const HOSTILE_HOST = '<img src=x onerror=alert(1)>.example';
function hostileRequest(src, seconds) {
  const text = 'GET /<script>alert(2)</script>.html HTTP/1.1\r\nHost: ' + HOSTILE_HOST + '\r\n\r\n';
  const tcp = Buffer.concat([Buffer.alloc(20), Buffer.from(text, 'latin1')]);
  tcp.writeUInt16BE(40001, 0); tcp.writeUInt16BE(80, 2); tcp.writeUInt32BE(1, 4); tcp.writeUInt32BE(1, 8);
  tcp.writeUInt8(0x50, 12); tcp.writeUInt8(0x18, 13); tcp.writeUInt16BE(65535, 14);
  return ipFrame(src, '93.184.216.34', 6, tcp, seconds);
}
function pcapHeader() {
  const h = Buffer.alloc(24);
  h.writeUInt32LE(0xa1b2c3d4, 0); h.writeUInt16LE(2, 4); h.writeUInt16LE(4, 6);
  h.writeUInt32LE(65535, 16); h.writeUInt32LE(1, 20);
  return h;
}
function traffic(hosts, framesEach, size) {
  const now = Math.floor(Date.now() / 1000);
  const parts = [];
  hosts.forEach((h, i) => {
    for (let k = 0; k < framesEach * (i + 1); k++) parts.push(frame(h, '93.184.216.' + (k % 20 + 1), size, now));
  });
  return Buffer.concat(parts);
}

function freePort() {
  return new Promise((resolve) => {
    const s = net.createServer().listen(0, '127.0.0.1', () => { const p = s.address().port; s.close(() => resolve(p)); });
  });
}

function prepareTls() {
  execFileSync('openssl', ['req', '-x509', '-newkey', 'rsa:2048', '-nodes', '-days', '2', '-subj', '/CN=127.0.0.1',
    '-addext', 'subjectAltName=IP:127.0.0.1', '-keyout', path.join(dir, 'key.pem'), '-out', path.join(dir, 'cert.pem')],
  { stdio: 'ignore' });
  execFileSync(program, ['--web-password', USER, '--web-users', path.join(dir, 'users')], { input: PASSWORD + '\n' });
}

// Starts the program on the pipe; resolves when it serves. stepTimes gets the arrival of
// each step line on its standard output.
async function startProgram(port, stepTimes) {
  const pipe = path.join(dir, 'live.pcap');
  execFileSync('mkfifo', [pipe]);
  const child = spawn(program, ['--headless', '--replay', pipe, '--range', '10.0.0.0-10.0.0.255',
    '--web', '127.0.0.1:' + port, '--web-users', path.join(dir, 'users'), '--web-cert', path.join(dir, 'cert.pem'),
    '--web-key', path.join(dir, 'key.pem'), '--language', 'ko'], { cwd: dir, stdio: ['ignore', 'pipe', 'pipe'] });
  let stderr = '';
  child.stderr.on('data', (d) => { stderr += d; });
  child.stdout.on('data', (d) => {
    for (const line of String(d).split('\n')) if (/^\[.*\] /.test(line)) stepTimes.push(Date.now());
  });
  const writer = fs.createWriteStream(pipe);
  writer.write(pcapHeader());
  writer.write(traffic(['10.0.0.10', '10.0.0.11', '10.0.0.12'], 20, 600));
  writer.write(hostileRequest('10.0.0.10', Math.floor(Date.now() / 1000)));
  for (let i = 0; i < 100 && !/Serving the live view/.test(stderr); i++) await new Promise((r) => setTimeout(r, 100));
  assert.match(stderr, /Serving the live view at https:\/\/127\.0\.0\.1:/, stderr);
  return { child, writer, stderr: () => stderr };
}

async function openPage(browser, port, language) {
  const page = await browser.newPage();
  await page.setViewport({ width: 1400, height: 900 });
  await page.authenticate({ username: USER, password: PASSWORD });
  await page.setExtraHTTPHeaders({ 'Accept-Language': language });
  const errors = [];
  page.on('dialog', (d) => { errors.push('a dialog: ' + d.message()); d.dismiss(); });
  page.on('pageerror', (e) => errors.push(String(e)));
  page.on('console', (m) => { if (m.type() === 'error') errors.push(m.text()); });
  await page.goto('https://127.0.0.1:' + port + '/', { waitUntil: 'load' });
  await page.waitForFunction(() => document.querySelectorAll('#hosts tbody tr').length >= 3, { timeout: 15000 });
  page.errors = errors;
  return page;
}

async function checkSorting(page) {
  const addresses = () => page.$$eval('#hosts tbody tr td:first-child', (tds) => tds.map((t) => t.textContent));
  await page.click('#hosts thead th:nth-child(1)');
  const down = await addresses();
  await page.click('#hosts thead th:nth-child(1)');
  const up = await addresses();
  assert.deepStrictEqual(up, [...down].reverse());
  const key = (a) => a.split('.').map((n) => n.padStart(3, '0')).join('.');
  assert.deepStrictEqual(up.map(key), [...up].map(key).sort(), 'sorted by address: ' + up);
}

async function checkHostPage(page) {
  await page.click('#hosts tbody tr td:first-child a');
  await page.waitForFunction(() => {
    const canvas = document.getElementById('speed-chart');
    const chart = window.Chart && Chart.getChart(canvas);
    return chart && chart.data.labels.length > 0 && !document.getElementById('host-view').hidden;
  }, { timeout: 10000 });
  // Something was drawn: the canvas is not blank.
  const painted = await page.$eval('#speed-chart', (c) => {
    const d = c.getContext('2d').getImageData(0, 0, c.width, c.height).data;
    let n = 0;
    for (let i = 3; i < d.length; i += 4) if (d[i] !== 0) n++;
    return n;
  });
  assert.ok(painted > 1000, 'the chart is drawn');
  // Its history from the store: the lists have their rows or say that there are none.
  await page.waitForFunction(() => ['host-visits', 'host-violations', 'host-paths'].every((id) =>
    document.querySelector('#' + id + ' thead tr') && document.getElementById(id + '-note').textContent !== undefined),
  { timeout: 10000 });
  const visits = await page.$$eval('#host-visits td', (tds) => tds.map((t) => t.textContent));
  assert.ok(visits.includes(HOSTILE_HOST), 'the host page lists its visits: ' + visits);
}

// The hostile request's host name is shown as text in the visited-sites list: no element
// was made of it and no script ran.
async function checkHostileText(page) {
  await page.type('#history-host', '10.0.0.10');
  for (let i = 0; i < 20; i++) {
    await page.click('#history-form button');
    await new Promise((r) => setTimeout(r, 500));
    const cells = await page.$$eval('#history-rows td', (tds) => tds.map((t) => t.textContent));
    if (cells.includes(HOSTILE_HOST)) {
      assert.strictEqual(await page.$$eval('img', (imgs) => imgs.length), 0);
      return;
    }
  }
  assert.fail('the visit with the hostile host name is not listed');
}

async function picture(page, language, name) {
  if (!pictures) return;
  fs.mkdirSync(path.join(pictures, language), { recursive: true });
  await page.screenshot({ path: path.join(pictures, language, name + '.png'), fullPage: true });
}

async function main() {
  prepareTls();
  const port = await freePort();
  const stepTimes = [];
  const run = await startProgram(port, stepTimes);
  const browser = await puppeteer.launch({ executablePath: '/usr/bin/chromium', headless: true,
    args: ['--no-sandbox', '--ignore-certificate-errors', '--disable-gpu', '--font-render-hinting=none'] });
  try {
    const ko = await openPage(browser, port, 'ko-KR,ko;q=0.9');
    assert.strictEqual(await ko.$eval('h1', (h) => h.textContent), '옴브릭스뷰 실시간 모니터');
    // A step with a new host: the open page shows it without a reload, soon after the step line.
    const before = Number(await ko.$eval('body', (b) => b.dataset.step));
    run.writer.write(traffic(['10.0.0.77', '10.0.0.10'], 30, 900));
    await ko.waitForFunction(() => [...document.querySelectorAll('#hosts tbody td:first-child')]
      .some((td) => td.textContent === '10.0.0.77'), { timeout: 10000 });
    const shownAt = Number(await ko.$eval('body', (b) => b.dataset.stepAt));
    assert.ok(Number(await ko.$eval('body', (b) => b.dataset.step)) > before);
    const lineAt = stepTimes.filter((t) => t <= shownAt + 5).pop();
    console.log('step line to page: ' + (shownAt - lineAt) + ' ms');
    await checkSorting(ko);
    await checkHostileText(ko);
    await picture(ko, 'ko', 'main');
    await checkHostPage(ko);
    await picture(ko, 'ko', 'host');
    const en = await openPage(browser, port, 'en-US,en;q=0.9');
    assert.strictEqual(await en.$eval('h1', (h) => h.textContent), 'ombrixview live monitor');
    assert.match(await en.$eval('#hosts thead', (t) => t.textContent), /Alias/);
    await picture(en, 'en', 'main');
    await checkHostPage(en);
    await picture(en, 'en', 'host');
    assert.deepStrictEqual([...ko.errors, ...en.errors], []);
    console.log('1 passed, 0 failed');
  } finally {
    await browser.close();
    run.writer.end();
    run.child.kill('SIGTERM');
    fs.rmSync(dir, { recursive: true, force: true });
  }
}

main().catch((e) => { console.error(e); console.log('0 passed, 1 failed'); process.exit(1); });
