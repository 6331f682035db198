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

    // What a reader's browser fetches for the issue, everything together.
    const files = fs.readdirSync(s.WebDir).filter((f) => fs.statSync(path.join(s.WebDir, f)).isFile());
    const sizes = files.map((f) => `${f} ${fs.statSync(path.join(s.WebDir, f)).size}`).join(', ');
    await withPage(browser, {}, async (page, server) => {
      await sleep(500);
      report('Bytes the page downloads, everything together (the issue\'s tvn.dat included)',
             `${server.bytesSent.toLocaleString('en')} (${sizes}); aim at most 1 MB: ` +
                 (server.bytesSent <= 1 << 20 ? 'reached' : 'NOT reached'));
    });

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
