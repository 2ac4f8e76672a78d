// From the user's namespace: the host list over TLS with a login shows the host, and its
// host page draws its chart.
'use strict';
const assert = require('assert');
const puppeteer = require('puppeteer-core');

const [url, user, password, host, pictures] = process.argv.slice(2);

(async () => {
  const browser = await puppeteer.launch({ executablePath: '/usr/bin/chromium', headless: true,
    args: ['--no-sandbox', '--ignore-certificate-errors', '--disable-gpu'] });
  try {
    const page = await browser.newPage();
    await page.setViewport({ width: 1400, height: 900 });
    await page.authenticate({ username: user, password });
    await page.goto(url + '/', { waitUntil: 'load' });
    await page.waitForFunction((h) => [...document.querySelectorAll('#hosts tbody td:first-child')]
      .some((td) => td.textContent === h), { timeout: 15000 }, host);
    if (pictures) await page.screenshot({ path: pictures + '/namespace-main.png', fullPage: true });
    await page.goto(url + '/#host=' + host, { waitUntil: 'load' });
    await page.waitForFunction(() => {
      const chart = window.Chart && Chart.getChart(document.getElementById('speed-chart'));
      return chart && chart.data.labels.length > 0;
    }, { timeout: 15000 });
    if (pictures) await page.screenshot({ path: pictures + '/namespace-host.png', fullPage: true });
    assert.ok(true);
  } finally {
    await browser.close();
  }
})().catch((e) => { console.error(e); process.exit(1); });
