// The web edition's figures (make bench): the installed chromium, headless,
// on build-web/ served from a loopback port, as the browser tests run it.
// Prints a table for the README.
'use strict';

const fs = require('node:fs');
const path = require('node:path');
const s = require('./support');

const Runs = 5;

function median(values) {
  const v = [...values].sort((a, b) => a - b);
  return v[Math.floor(v.length / 2)];
}

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

async function withPage(browser, replace, body) {
  const server = await s.serve(replace);
  const page = await s.open(browser, server);
  try {
    return await body(page, server);
  } finally {
    await page.close();
    server.close();
  }
}

async function main() {
  const browser = await s.launch();
  const rows = [];
  const report = (what, figure) => {
    rows.push([what, figure]);
    console.log(`${what}: ${figure}`);
  };
  try {
    const tall = { '/tvn.dat': fs.readFileSync(s.tallContainer()) };

    // What a reader's browser fetches, everything together, from an empty
    // cache; then what a second visit and "Start again" fetch.
    const fresh = await browser.createBrowserContext();
    try {
      const server = await s.serve();
      const page = await fresh.newPage();
      await page.goto(server.url, { waitUntil: 'load' });
      await page.waitForFunction(() => window.Module && window.Module.tvStats.framesDrawn > 0);
      await sleep(500);
      const first = server.log.slice();
      const plain = Object.values(s.publishedFiles()).reduce((sum, f) => sum + f.size, 0) +
        fs.statSync(path.join(s.WebDir, 'index.html')).size;
      const encodings = [...new Set(first.map((l) => l.encoding || 'none'))].join(', ');
      report('Bytes over the wire for the first visit, everything together (the issue\'s tvn.dat ' +
             'included)', `${server.bytesSent.toLocaleString('en')} in ${first.length} files ` +
             `(${encodings}; ${plain.toLocaleString('en')} uncompressed); aim at most 100 KB: ` +
             (server.bytesSent <= 100 * 1024 ? 'reached' : 'NOT reached'));

      const again = async (what, how) => {
        const before = server.log.length;
        const bytes = server.bytesSent;
        await how();
        await page.waitForFunction(() => window.Module && window.Module.tvStats.framesDrawn > 0);
        await sleep(300);
        const asked = server.log.slice(before);
        const list = asked.map((l) => `${l.path.replace(/^\//, '')} ${l.status}`).join(', ');
        const only = asked.length === 1 && asked[0].path === '/index.html' && asked[0].status === 304;
        report(what, `${asked.length} request(s), ${(server.bytesSent - bytes).toLocaleString('en')} ` +
               `body bytes (${list}); aim only index.html revalidated: ${only ? 'reached' : 'NOT reached'}`);
      };
      await again('A second visit (the same address opened again)',
                  () => page.goto(server.url, { waitUntil: 'load' }));
      await again('"Start again" (the page loaded again)', () => Promise.all([
        page.waitForNavigation({ waitUntil: 'load' }),
        page.evaluate(() => document.getElementById('again').click()),
      ]));
      await page.close();
      server.close();
    } finally {
      await fresh.close();
    }

    // A slow link, as a phone may have: 400 kbit/s each way, 400 ms of
    // latency, an empty cache.
    const slow = [];
    for (let i = 0; i < 3; ++i) {
      const context = await browser.createBrowserContext();
      try {
        const server = await s.serve();
        const page = await context.newPage();
        const client = await page.target().createCDPSession();
        await client.send('Network.enable');
        await client.send('Network.emulateNetworkConditions', {
          offline: false, latency: 400, downloadThroughput: 400000 / 8, uploadThroughput: 400000 / 8,
        });
        await page.goto(server.url, { waitUntil: 'domcontentloaded' });
        await page.waitForFunction(() => window.Module && window.Module.tvStats.framesDrawn > 0,
                                   { timeout: 60000 });
        slow.push((await s.stats(page)).firstFrameAt);
        await page.close();
        server.close();
      } finally {
        await context.close();
      }
    }
    report('First frame of the menu on a 400 kbit/s link with 400 ms latency, empty cache ' +
           '(median of 3; the loading screen shows from the first paint)',
           `${median(slow).toFixed(0)} ms`);

    const loads = [];
    for (let i = 0; i < Runs; ++i) {
      await withPage(browser, {}, async (page) => {
        loads.push((await s.stats(page)).firstFrameAt);
      });
    }
    report('Page load to the first frame of the menu (from the loopback server, median of 5)',
           `${median(loads).toFixed(0)} ms`);

    const opens = [];
    for (let i = 0; i < Runs; ++i) {
      await withPage(browser, tall, async (page) => {
        await page.keyboard.press('ArrowDown');
        await s.settleFrames(page);
        await sleep(100);
        await page.keyboard.press('Enter');
        const expected = s.expectedFrame(s.tallContainer(), ['down', 'enter']);
        const shown = await s.untilScreen(page, expected);
        if (!shown.same) throw new Error('the tall picture did not open');
        const st = await s.stats(page);
        opens.push(st.firstFrameAfterEnterAt - st.lastEnterAt);
      });
    }
    report('Enter to the first frame of a 1500-row picture at the end of a 2.2 MB container ' +
           '(median of 5)', `${median(opens).toFixed(0)} ms`);

    await withPage(browser, {}, async (page) => {
      await sleep(500);
      const idle = await s.idleFigures(page, 5000);
      report('Processor time while the menu waits 5 s for a key',
             `${idle.taskMs.toFixed(1)} ms (${idle.frames} frames drawn)`);
    });

    await withPage(browser, tall, async (page) => {
      await page.keyboard.press('ArrowDown');
      await s.settleFrames(page);
      await page.keyboard.press('Enter');
      await s.untilScreen(page, s.expectedFrame(s.tallContainer(), ['down', 'enter']));
      await sleep(500);
      const idle = await s.idleFigures(page, 5000);
      report('Processor time while a blinking picture is shown for 5 s, no key held',
             `${idle.taskMs.toFixed(1)} ms (${idle.frames} blink frames drawn)`);

      const before = (await s.stats(page)).scrolls;
      const t0 = Date.now();
      await page.keyboard.down('ArrowDown');
      await sleep(2000);
      const steps = (await s.stats(page)).scrolls - before;
      const seconds = (Date.now() - t0) / 1000;
      await page.keyboard.up('ArrowDown');
      report('Line steps while Down is held for 2 s',
             `${steps}, ${(steps / seconds).toFixed(2)} a second`);
    });
  } finally {
    await browser.close();
  }
  console.log('\n| What | Figure |\n|---|---|');
  for (const [what, figure] of rows) console.log(`| ${what} | ${figure} |`);
}

main().catch((e) => {
  console.error(e);
  process.exit(1);
});
