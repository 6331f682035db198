// The web edition in a real browser: the installed chromium, headless, on
// build-web/ served from a loopback port. Every screen is compared pixel for
// pixel with the frame the magazine shows natively (tvwebframe) for the same
// keys.
'use strict';

const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { after, before, describe, test } = require('node:test');
const s = require('./support');

let browser;
let tallContainer;

before(async () => {
  browser = await s.launch();
  tallContainer = s.tallContainer();
});

after(async () => {
  if (browser) await browser.close();
});

// Opens the page on a fresh server; `replace` as for s.serve.
function openPage(replace = {}) {
  return s.openPage(browser, replace);
}

function tallIssue() {
  return { '/tvn.dat': fs.readFileSync(tallContainer) };
}

const expectScreen = s.expectScreen;

async function tap(page, key, times = 1) {
  for (let i = 0; i < times; ++i) {
    await page.keyboard.press(key);
    await s.settleFrames(page);
  }
}

describe('menus and the reader', () => {
  test('the menu and its highlight moving with the arrows', async () => {
    const p = await openPage();
    try {
      await expectScreen(p.page, []);
      await tap(p.page, 'ArrowDown', 2);
      await expectScreen(p.page, ['down', 'down']);
      await tap(p.page, 'ArrowUp');
      await expectScreen(p.page, ['down', 'down', 'up']);
      assert.deepEqual(p.page.errors || [], []);
    } finally {
      await p.close();
    }
  });

  test('an article opened and scrolled line by line', async () => {
    const p = await openPage();
    try {
      await tap(p.page, 'Enter');
      await expectScreen(p.page, ['enter']);
      await tap(p.page, 'ArrowDown', 3);
      await expectScreen(p.page, ['enter', 'down', 'down', 'down']);
      await tap(p.page, 'ArrowUp');
      await expectScreen(p.page, ['enter', 'down', 'down', 'down', 'up']);
      await tap(p.page, 'Escape');
      await expectScreen(p.page, ['enter', 'down', 'down', 'down', 'up', 'esc']);
    } finally {
      await p.close();
    }
  });

  test('an Esc held to close an article does not go on to end the magazine', async () => {
    const p = await openPage();
    try {
      await tap(p.page, 'Enter');
      await expectScreen(p.page, ['enter']);
      await p.page.keyboard.down('Escape');
      for (let i = 0; i < 8; ++i) {
        await new Promise((r) => setTimeout(r, 50));
        await p.page.keyboard.down('Escape');  // the autorepeat
      }
      await p.page.keyboard.up('Escape');
      await expectScreen(p.page, ['enter', 'esc'], s.IssueContainer, 'back at the menu');
      assert.equal((await s.stats(p.page)).exitCode, null);
    } finally {
      await p.close();
    }
  });

  test('the picks menu and a pick', async () => {
    const p = await openPage();
    try {
      // Bellowan's Picks is the ninth entry.
      const toPicks = Array(8).fill('down');
      await tap(p.page, 'ArrowDown', toPicks.length);
      await tap(p.page, 'Enter');
      await expectScreen(p.page, [...toPicks, 'enter'], s.IssueContainer, 'to the picks menu');
      await tap(p.page, 'ArrowDown');
      await expectScreen(p.page, [...toPicks, 'enter', 'down'], s.IssueContainer,
                         'picks menu, Down');
      await tap(p.page, 'ArrowUp');
      await tap(p.page, 'Enter');
      await expectScreen(p.page, [...toPicks, 'enter', 'down', 'up', 'enter'], s.IssueContainer,
                         'the first pick');
    } finally {
      await p.close();
    }
  });
});

describe('the picture viewer', () => {
  // The contributors' picture of the tall issue, 1500 rows, at its top.
  const intoPicture = ['down', 'enter'];

  async function openTallPicture() {
    const p = await openPage(tallIssue());
    await tap(p.page, 'ArrowDown');
    await tap(p.page, 'Enter');
    await expectScreen(p.page, intoPicture, tallContainer, 'the picture opened');
    return p;
  }

  function taps(name, n) {
    return Array.from({ length: n }, () => `tap:${name}`);
  }

  test('Down held scrolls about 70 lines a second and stops at key up', async () => {
    const p = await openTallPicture();
    try {
      const before = await s.stats(p.page);
      const t0 = Date.now();
      await p.page.keyboard.down('ArrowDown');
      // The browser's autorepeat, as a held key sends it.
      for (let i = 0; i < 20; ++i) {
        await new Promise((r) => setTimeout(r, 100));
        await p.page.keyboard.down('ArrowDown');
      }
      const held = (Date.now() - t0) / 1000;
      const atUp = (await s.stats(p.page)).scrolls;
      await p.page.keyboard.up('ArrowDown');
      await new Promise((r) => setTimeout(r, 400));
      const end = (await s.stats(p.page)).scrolls;
      const steps = atUp - before.scrolls;
      const rate = steps / held;
      console.log(`# Down held ${held.toFixed(2)} s: ${steps} line steps, ${rate.toFixed(1)} a second`);
      // One step per retrace at most; a loaded machine may lose some.
      assert.ok(rate <= 72, `${rate} steps a second is faster than the retrace`);
      assert.ok(rate >= 35, `${rate} steps a second is far below the retrace's 70`);
      assert.ok(end - atUp <= 2, `${end - atUp} steps after the key went up`);
      await expectScreen(p.page, [...intoPicture, ...taps('down', end - before.scrolls)],
                         tallContainer, `${end - before.scrolls} lines down`);
    } finally {
      await p.close();
    }
  });

  test('PgDn held and let go stops where its page ends', async () => {
    const p = await openTallPicture();
    try {
      const before = (await s.stats(p.page)).scrolls;
      await p.page.keyboard.down('PageDown');
      // The browser's autorepeat, on past the first page, so repeats come in
      // while pages scroll and the key goes up during one of them.
      for (let i = 0; i < 25; ++i) {
        await new Promise((r) => setTimeout(r, 40));
        await p.page.keyboard.down('PageDown');
      }
      const atUp = (await s.stats(p.page)).scrolls - before;
      await p.page.keyboard.up('PageDown');
      await new Promise((r) => setTimeout(r, 1000));
      const steps = (await s.stats(p.page)).scrolls - before;
      assert.ok(atUp > 0, 'holding PgDn did not scroll');
      assert.equal(steps % 25, 0, `${steps} line steps: a page is 25`);
      assert.ok(steps <= 25 * (Math.floor(atUp / 25) + 1),
                `up after ${atUp} line steps, yet ${steps} came`);
    } finally {
      await p.close();
    }
  });

  test('a single tap moves one line, End and Home jump', async () => {
    const p = await openTallPicture();
    try {
      const before = (await s.stats(p.page)).scrolls;
      await tap(p.page, 'ArrowDown');
      await s.until(async () => (await s.stats(p.page)).scrolls > before, 3000);
      await new Promise((r) => setTimeout(r, 200));
      assert.equal((await s.stats(p.page)).scrolls - before, 1);
      await expectScreen(p.page, [...intoPicture, 'tap:down'], tallContainer);
      await tap(p.page, 'End');
      await expectScreen(p.page, [...intoPicture, 'tap:down', 'tap:end'], tallContainer);
      await tap(p.page, 'Home');
      await expectScreen(p.page, [...intoPicture, 'tap:down', 'tap:end', 'tap:home'],
                         tallContainer);
    } finally {
      await p.close();
    }
  });

  test('Esc held does not close the picture until it is released', async () => {
    const p = await openTallPicture();
    try {
      await p.page.keyboard.down('Escape');
      for (let i = 0; i < 5; ++i) {
        await new Promise((r) => setTimeout(r, 100));
        await p.page.keyboard.down('Escape');  // the autorepeat
      }
      await expectScreen(p.page, intoPicture, tallContainer, 'Esc still held');
      await p.page.keyboard.up('Escape');
      await expectScreen(p.page, [...intoPicture, 'tap:esc'], tallContainer, 'Esc released');
    } finally {
      await p.close();
    }
  });

  test('the Enter that opened the picture, held on, leaves it open', async () => {
    const p = await openPage(tallIssue());
    try {
      await tap(p.page, 'ArrowDown');
      await p.page.keyboard.down('Enter');
      for (let i = 0; i < 8; ++i) {
        await new Promise((r) => setTimeout(r, 60));
        await p.page.keyboard.down('Enter');  // the autorepeat
      }
      await p.page.keyboard.up('Enter');
      await new Promise((r) => setTimeout(r, 200));
      await expectScreen(p.page, intoPicture, tallContainer, 'Enter held on the menu');
      await tap(p.page, 'Escape');
      await expectScreen(p.page, [...intoPicture, 'tap:esc'], tallContainer, 'then Esc');
    } finally {
      await p.close();
    }
  });

  test('F3 switches bright backgrounds, F4 cycles colour, grey and plain', async () => {
    const p = await openTallPicture();
    try {
      const keys = [...intoPicture];
      for (const [key, name] of [['F3', 'f3'], ['F3', 'f3'], ['F4', 'f4'], ['F4', 'f4'],
                                 ['F4', 'f4']]) {
        await tap(p.page, key);
        keys.push(`tap:${name}`);
        await expectScreen(p.page, keys, tallContainer);
      }
    } finally {
      await p.close();
    }
  });

  test('losing the focus releases the held key', async () => {
    const p = await openTallPicture();
    try {
      await p.page.keyboard.down('ArrowDown');
      assert.ok(await s.until(async () => (await s.stats(p.page)).scrolls >= 5, 5000),
                'Down held never scrolled');
      // The keys go to a control of the page (Tab to its button).
      await p.page.keyboard.press('Tab');
      await new Promise((r) => setTimeout(r, 200));
      const a = (await s.stats(p.page)).scrolls;
      await new Promise((r) => setTimeout(r, 400));
      const b = (await s.stats(p.page)).scrolls;
      assert.equal(b, a, 'the picture went on scrolling after the page lost the focus');
      // The key's own release comes later and changes nothing.
      await p.page.keyboard.up('ArrowDown');
    } finally {
      await p.close();
    }
  });
});

describe('the page', () => {
  test('the magazine\'s keys do not reach the browser\'s own actions', async () => {
    const p = await openPage();
    try {
      await p.page.evaluate(() => {
        window.prevented = {};
        window.addEventListener('keydown', (e) => { window.prevented[e.code] = e.defaultPrevented; });
      });
      const keys = ['F3', 'F4', 'ArrowUp', 'ArrowDown', 'PageUp', 'PageDown', 'Home', 'End'];
      for (const k of keys) await p.page.keyboard.press(k);
      const prevented = await p.page.evaluate(() => window.prevented);
      for (const k of keys) assert.equal(prevented[k], true, `${k} went to the browser`);
    } finally {
      await p.close();
    }
  });

  test('Esc ends the magazine; the page says so and starts it again', async () => {
    const p = await openPage();
    try {
      await tap(p.page, 'Escape');
      await s.until(async () => (await s.stats(p.page)).exitCode !== null, 5000);
      assert.equal((await s.stats(p.page)).exitCode, 0);
      assert.match(await p.page.$eval('#ended-text', (e) => e.textContent), /ended/);
      assert.equal(await p.page.$eval('#output', (e) => e.textContent), '');
      await Promise.all([p.page.waitForNavigation(), p.page.click('#again')]);
      await p.page.waitForFunction(() => window.Module.tvStats.framesDrawn > 0);
      await expectScreen(p.page, []);
    } finally {
      await p.close();
    }
  });

  test('Ctrl-C stops the magazine at once', async () => {
    const p = await openPage();
    try {
      await p.page.keyboard.down('Control');
      await p.page.keyboard.press('KeyC');
      await p.page.keyboard.up('Control');
      await s.until(async () => (await s.stats(p.page)).exitCode !== null, 5000);
      assert.equal((await s.stats(p.page)).exitCode, 255);
      assert.equal(await p.page.$eval('#output', (e) => e.textContent), '^C\n');
      assert.match(await p.page.$eval('#ended-text', (e) => e.textContent), /stopped/);
    } finally {
      await p.close();
    }
  });

  test('the page sleeps while nothing moves', async () => {
    const p = await openPage();
    try {
      await expectScreen(p.page, []);
      // A frame for each change of the blink where the menu has blinking
      // cells (70.0866 / 16 a second), none where it has not.
      const [on, off] = s.expectedFrame(s.IssueContainer, []);
      const idle = await s.idleFigures(p.page, 3000);
      const blinkChanges = on.equals(off) ? 0 : Math.ceil(idle.seconds * 70.0866 / 16) + 1;
      console.log(`# idle menu: ${idle.taskMs.toFixed(1)} ms of processor time in ` +
                  `${idle.seconds} s, ${idle.frames} frames drawn`);
      assert.ok(idle.frames <= blinkChanges,
                `${idle.frames} frames drawn where the blink changed at most ${blinkChanges} times`);
      assert.ok(idle.taskMs < 60, `${idle.taskMs} ms busy while idle`);
    } finally {
      await p.close();
    }
  });

  // make web-screenshot: the README's pictures of the page, on a monitor and
  // on a phone.
  test('screenshots for the README', { skip: !process.env.TV_SCREENSHOTS }, async () => {
    const p = await openPage();
    try {
      await tap(p.page, 'ArrowDown');
      await expectScreen(p.page, ['down']);
      await p.page.setViewport({ width: 860, height: 660 });
      await new Promise((r) => setTimeout(r, 300));
      fs.mkdirSync(process.env.TV_SCREENSHOTS, { recursive: true });
      await p.page.screenshot({ path: path.join(process.env.TV_SCREENSHOTS, 'web-edition.png') });
    } finally {
      await p.close();
    }
    const phone = await s.openPage(browser, {}, { phone: true });
    try {
      await phone.page.setViewport({ ...s.Phone, deviceScaleFactor: 2 });
      await phone.page.waitForFunction(() => window.Module && window.Module.tvStats.framesDrawn > 0);
      const c = await s.cellCentre(phone.page, 65, 4);
      await phone.page.touchscreen.tap(c.x, c.y);
      await expectScreen(phone.page, ['point:65,4']);
      await new Promise((r) => setTimeout(r, 300));
      await phone.page.screenshot({ path: path.join(process.env.TV_SCREENSHOTS, 'web-phone.png'),
                                    clip: { x: 0, y: 0, width: 390, height: 480 } });
    } finally {
      await phone.close();
    }
  });
});
