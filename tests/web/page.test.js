// The page around the magazine: the keys wherever the page has them, the end
// reached once, every failure in one plain sentence, the loading screen, and
// the screen's size in and out of full screen.
'use strict';

const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { after, before, describe, test } = require('node:test');
const s = require('./support');

let browser;

before(async () => {
  browser = await s.launch();
});

after(async () => {
  if (browser) await browser.close();
});

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

async function cueShown(page) {
  return page.$eval('#nokeys', (e) => !e.hidden && e.getBoundingClientRect().height > 0);
}

describe('the keys wherever the page has them', () => {
  test('after a click beside the screen Down still moves the highlight', async () => {
    const p = await s.openPage(browser);
    try {
      const box = await p.page.$eval('#screen', (e) => e.getBoundingClientRect().toJSON());
      // Left of the screen, then on the line of hints under it.
      await p.page.mouse.click(Math.max(2, box.left / 2), box.top + box.height / 2);
      await p.page.keyboard.press('ArrowDown');
      await s.expectScreen(p.page, ['down']);
      await p.page.mouse.click(box.left + box.width / 2, box.bottom + 15);
      await p.page.keyboard.press('ArrowDown');
      await s.expectScreen(p.page, ['down', 'down']);
      assert.equal(await cueShown(p.page), false);
    } finally {
      await p.close();
    }
  });

  test('a control with the focus keeps the keys, says so, and one click gives them back', async () => {
    const p = await s.openPage(browser);
    try {
      assert.equal(await cueShown(p.page), false);
      await p.page.keyboard.press('Tab');  // to the page's Full screen button
      assert.equal(await p.page.evaluate(() => document.activeElement.id), 'fullscreen');
      assert.equal(await cueShown(p.page), true, 'no cue while a button has the keys');
      await p.page.keyboard.press('ArrowDown');
      await s.settleFrames(p.page);
      await sleep(100);
      await s.expectScreen(p.page, [], s.IssueContainer, 'Down given to the button');

      const box = await p.page.$eval('#screen', (e) => e.getBoundingClientRect().toJSON());
      await p.page.mouse.click(box.left / 2, box.bottom - 10);
      assert.equal(await cueShown(p.page), false, 'the cue stayed after the click');
      await p.page.keyboard.press('ArrowDown');
      await s.expectScreen(p.page, ['down']);
    } finally {
      await p.close();
    }
  });
});

describe('the end, reached once', () => {
  // Enter held as a keyboard holds it: down, then the autorepeat.
  async function holdEnter(page, ms) {
    await page.keyboard.down('Enter');
    const end = Date.now() + ms;
    while (Date.now() < end) {
      await sleep(33);
      await page.keyboard.down('Enter');
    }
    await page.keyboard.up('Enter');
  }

  const cases = [
    { name: 'Enter held 1.5 s on Exit', replace: {}, downs: 9, code: 0, text: /has ended/ },
    { name: 'Enter held 1.5 s on an entry without tvn.dat', replace: { '/tvn.dat': null },
      downs: 0, code: 2, text: /error/ },
  ];
  for (const c of cases) {
    test(`${c.name} ends the magazine once and leaves the page as it is`, async () => {
      const p = await s.openPage(browser, c.replace);
      try {
        for (let i = 0; i < c.downs; ++i) await p.page.keyboard.press('ArrowDown');
        await p.page.evaluate(() => { window.sameDocument = true; });
        await holdEnter(p.page, 1500);
        await sleep(300);
        const st = await s.stats(p.page);
        assert.equal(st.exitCode, c.code);
        assert.equal(st.startAgainPressed, 0, 'the held Enter pressed "Start again"');
        assert.equal(await p.page.evaluate(() => window.sameDocument), true, 'the page was loaded again');
        assert.match(await p.page.$eval('#ended-text', (e) => e.textContent), c.text);
        assert.equal(await p.page.$eval('#ended', (e) => e.hidden), false);

        // A fresh press does start again.
        await Promise.all([p.page.waitForNavigation(), p.page.keyboard.press('Enter')]);
        await p.page.waitForFunction(() => window.Module && window.Module.tvStats.framesDrawn > 0);
        await s.expectScreen(p.page, []);
      } finally {
        await p.close();
      }
    });
  }

  test('a tap on "Start again" starts again', async () => {
    const p = await s.openPage(browser, {}, { phone: true });
    try {
      await p.page.tap('#touchkeys button[data-code="Escape"]');
      await s.until(async () => (await s.stats(p.page)).exitCode !== null, 5000);
      await Promise.all([p.page.waitForNavigation(), p.page.tap('#again')]);
      await p.page.waitForFunction(() => window.Module && window.Module.tvStats.framesDrawn > 0);
      await s.expectScreen(p.page, []);
    } finally {
      await p.close();
    }
  });
});

describe('failures in plain words', () => {
  const files = s.publishedFiles();
  const wasm = fs.readFileSync(path.join(s.WebDir, files['tessavine.wasm'].name));
  const missing = /^The web server is missing a part of the magazine \((.+)\), so it cannot start\.$/;

  // What the page says, once it has said something.
  async function sentence(page) {
    await page.waitForFunction(() => window.tvFailed, { timeout: 15000 });
    return page.evaluate(() => ({
      text: document.getElementById('notice-text').textContent,
      again: !document.getElementById('notice-again').hidden,
      shown: !document.getElementById('notice').hidden,
      body: document.body.innerText,
    }));
  }

  const cases = [
    { name: 'web.js missing', replace: { '/web.js': null }, text: missing, file: files['web.js'].name, again: true },
    { name: 'web.css missing', replace: { '/web.css': null }, text: missing, file: files['web.css'].name, again: true },
    { name: 'tessavine.js missing', replace: { '/tessavine.js': null }, text: missing,
      file: files['tessavine.js'].name, again: true },
    { name: 'tessavine.wasm missing', replace: { '/tessavine.wasm': null }, text: missing,
      file: files['tessavine.wasm'].name, again: true },
    { name: 'a wasm the browser refuses', replace: { '/tessavine.wasm': Buffer.from('not a program at all') },
      text: /^This browser refused the magazine's program \(.+\), so it cannot run here\.$/, again: true },
    { name: 'a server error', replace: { '/tessavine.js': { body: 'oops', status: 500 } },
      text: /^The web server would not send a part of the magazine \(.+: 500 .*\)\.$/, again: true },
  ];
  for (const c of cases) {
    test(`${c.name}: one sentence over the screen`, async () => {
      const p = await s.openPage(browser, c.replace, { wait: false });
      try {
        const said = await sentence(p.page);
        assert.match(said.text, c.text);
        if (c.file) assert.equal(said.text.match(c.text)[1], c.file);
        assert.equal(said.shown, true);
        assert.equal(said.again, c.again);
        assert.doesNotMatch(said.body, /ASSERTIONS|Aborted|both async|wasm streaming|falling back/);
        assert.equal(await p.page.$eval('#explained', (e) => e.hidden), true);
      } finally {
        await p.close();
      }
    });
  }

  test('the page opened as a file says it needs a web server', async () => {
    const page = await browser.newPage();
    try {
      await page.goto(`file://${path.join(s.WebDir, 'index.html')}`);
      const said = await sentence(page);
      assert.match(said.text, /^This page was opened as a file on disk; the magazine runs only when a web server sends it/);
      assert.equal(said.again, false);
    } finally {
      await page.close();
    }
  });

  test('an exception inside the page stops the magazine with a sentence', async () => {
    const p = await s.openPage(browser);
    try {
      await p.page.evaluate(() => {
        window.Module._TvWebKey = () => { throw new Error('a fault for the test'); };
      });
      await p.page.keyboard.press('ArrowDown');
      const said = await sentence(p.page);
      assert.equal(said.text, 'Something went wrong inside the magazine, and it has stopped.');
      assert.equal(said.again, true);
      // Enter, pressed afresh, is "Start again" here too.
      await Promise.all([p.page.waitForNavigation(), p.page.keyboard.press('Enter')]);
      await p.page.waitForFunction(() => window.Module && window.Module.tvStats.framesDrawn > 0);
      await s.expectScreen(p.page, []);
    } finally {
      await p.close();
    }
  });

  test('wasm sent as application/octet-stream runs without a word', async () => {
    const p = await s.openPage(browser, {
      '/tessavine.wasm': { body: wasm, type: 'application/octet-stream' },
    });
    const warnings = [];
    p.page.on('console', (m) => warnings.push(m.text()));
    try {
      await s.expectScreen(p.page, []);
      assert.equal(await p.page.evaluate(() => Boolean(window.tvFailed)), false);
      assert.equal(await p.page.$eval('#explained', (e) => e.hidden), true);
      assert.equal(await p.page.$eval('#notice', (e) => e.hidden), true);
      assert.deepEqual(warnings, []);
    } finally {
      await p.close();
    }
  });

  test('without tvn.dat the page says the web server has none', async () => {
    const p = await s.openPage(browser, { '/tvn.dat': null });
    try {
      await p.page.keyboard.press('Enter');
      await s.until(async () => (await s.stats(p.page)).exitCode !== null, 5000);
      assert.match(await p.page.$eval('#output', (e) => e.textContent),
                   /^Runtime error 002 at [0-9A-F]{4}:[0-9A-F]{4}\.\n$/);
      assert.equal(await p.page.$eval('#explained', (e) => e.textContent),
                   'The web server has no tvn.dat, which holds the issue\'s articles and pictures, ' +
                   'so there is nothing to open.\n');
      assert.equal(await p.page.$eval('#ended', (e) => e.hidden), false);
    } finally {
      await p.close();
    }
  });
});

describe('loading', () => {
  test('a slow link shows the bytes from the first paint and keeps a key pressed meanwhile', async () => {
    const server = await s.serve();
    const page = await browser.newPage();
    try {
      const client = await page.target().createCDPSession();
      await client.send('Network.enable');
      await client.send('Network.emulateNetworkConditions', {
        offline: false, latency: 400, downloadThroughput: 400000 / 8, uploadThroughput: 400000 / 8,
      });
      await page.goto(server.url, { waitUntil: 'domcontentloaded' });
      // What the first paint can show is in the page itself.
      const first = await page.$eval('#notice', (e) => ({ hidden: e.hidden, text: e.innerText }));
      assert.equal(first.hidden, false);
      assert.match(first.text, /Loading Tessavine #2/);

      await page.waitForFunction(() => window.Module && window.Module.tvStats.bytesLoaded > 0 &&
                                 window.Module.tvStats.framesDrawn === 0, { timeout: 20000 });
      const partway = await page.evaluate(() => ({
        text: document.getElementById('progress').textContent, s: window.Module.tvStats,
      }));
      assert.ok(partway.s.bytesLoaded < partway.s.bytesTotal);
      assert.match(partway.text, new RegExp(`${partway.s.bytesLoaded.toLocaleString('en')} of ` +
                                            `${partway.s.bytesTotal.toLocaleString('en')} bytes`));
      await page.keyboard.press('ArrowDown');
      await page.waitForFunction(() => window.Module.tvStats.framesDrawn > 0, { timeout: 30000 });
      await s.expectScreen(page, ['down'], s.IssueContainer, 'Down pressed while loading');
      assert.equal(await page.$eval('#notice', (e) => e.hidden), true);
    } finally {
      await page.close();
      server.close();
    }
  });
});

describe('the screen uses the window', () => {
  test('the largest 4:3 size that fits, sharp at whole steps', async () => {
    const p = await s.openPage(browser);
    try {
      for (const [width, height] of [[1024, 768], [1600, 1200], [1500, 760], [600, 500], [2000, 1300]]) {
        await p.page.setViewport({ width, height });
        await s.settleFrames(p.page);
        const shown = await p.page.$eval('#screen', (e) => ({
          width: e.getBoundingClientRect().width,
          height: e.getBoundingClientRect().height,
          crisp: e.classList.contains('crisp'),
          stage: [e.closest('#stage').clientWidth, e.closest('#stage').clientHeight],
        }));
        const where = `in ${width}x${height}`;
        const fits = Math.min(shown.stage[0], shown.stage[1] * 4 / 3);
        assert.ok(Math.abs(shown.width - fits) < 0.5, `${shown.width} wide, ${fits} fits ${where}`);
        assert.ok(Math.abs(shown.width / shown.height - 4 / 3) < 0.01, `not 4:3 ${where}`);
        assert.equal(shown.crisp, Math.abs(shown.width / 720 - Math.round(shown.width / 720)) < 0.001 &&
                     shown.width >= 720, where);
      }
    } finally {
      await p.close();
    }
  });

  async function screenIn(page) {
    await sleep(300);
    return page.$eval('#screen', (e) => [e.getBoundingClientRect().width, e.getBoundingClientRect().height,
                                          e.classList.contains('crisp')]);
  }

  test('full screen at 1920x1080 is 1440x1080: the button, F11 and the browser\'s own', async () => {
    const p = await s.openPage(browser);
    try {
      await p.page.setViewport({ width: 1920, height: 1080 });
      const windowed = await screenIn(p.page);
      assert.ok(windowed[1] < 1080);
      await p.page.click('#fullscreen');
      assert.deepEqual(await screenIn(p.page), [1440, 1080, true]);
      await p.page.keyboard.press('F11');
      assert.deepEqual(await screenIn(p.page), windowed);
      await p.page.keyboard.press('F11');
      assert.deepEqual(await screenIn(p.page), [1440, 1080, true]);
      await p.page.evaluate(() => document.exitFullscreen());
      // The browser's own full screen: the window is the whole monitor.
      const client = await p.page.target().createCDPSession();
      await client.send('Emulation.setDeviceMetricsOverride', {
        width: 1920, height: 1080, deviceScaleFactor: 1, mobile: false, screenWidth: 1920, screenHeight: 1080,
      });
      await p.page.evaluate(() => window.dispatchEvent(new Event('resize')));
      assert.deepEqual(await screenIn(p.page), [1440, 1080, true]);
      // The magazine still has its keys.
      await p.page.keyboard.press('ArrowDown');
      await s.expectScreen(p.page, ['down']);
    } finally {
      await p.close();
    }
  });
});
