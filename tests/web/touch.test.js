// The web edition for a reader without a keyboard (a 390x844 phone, touch
// only) and for one with a mouse: taps, swipes, flicks, the wheel and the
// on-screen keys, each screen compared with the native frame of the keys
// they stand for.
'use strict';

const assert = require('node:assert/strict');
const fs = require('node:fs');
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

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

function tallIssue() {
  return { '/tvn.dat': fs.readFileSync(tallContainer) };
}

async function tapCell(page, column, row) {
  const c = await s.cellCentre(page, column, row);
  await page.touchscreen.tap(c.x, c.y);
  await s.settleFrames(page);
}

// A finger put on the screen at a row, moved up by `rows` rows in small
// moves, held still and lifted: no flick.
async function swipeUp(page, fromRow, rows) {
  const c = await s.cellCentre(page, 40, fromRow);
  await page.touchscreen.touchStart(c.x, c.y);
  const distance = rows * c.rowHeight;
  const moves = 12;
  for (let i = 1; i <= moves; ++i) {
    await page.touchscreen.touchMove(c.x, c.y - distance * i / moves);
    await sleep(16);
  }
  await sleep(200);
  await page.touchscreen.touchEnd();
}

function taps(name, n) {
  return Array.from({ length: n }, () => `tap:${name}`);
}

describe('a phone, touch only', () => {
  test('the screen is as wide as the page, its keys are buttons a thumb can hit', async () => {
    const p = await s.openPage(browser, {}, { phone: true });
    try {
      const layout = await p.page.evaluate(() => {
        const screenBox = document.getElementById('screen').getBoundingClientRect();
        const buttons = [...document.querySelectorAll('#touchkeys button')].map((b) => {
          const r = b.getBoundingClientRect();
          return { name: b.textContent, width: r.width, height: r.height, top: r.top };
        });
        return {
          page: document.documentElement.clientWidth, width: screenBox.width,
          height: screenBox.height, bottom: screenBox.bottom, buttons,
          touchAction: [getComputedStyle(document.documentElement).touchAction,
                        getComputedStyle(document.getElementById('screen')).touchAction],
        };
      });
      assert.equal(layout.width, layout.page);
      assert.equal(layout.width, 390);
      assert.ok(Math.abs(layout.height - 390 * 3 / 4) < 0.5);
      assert.deepEqual(layout.buttons.map((b) => b.name), ['Esc', 'PgUp', 'PgDn', 'Home', 'End', 'F3', 'F4']);
      for (const b of layout.buttons) {
        assert.ok(b.width >= 44 && b.height >= 44, `${b.name} is ${b.width}x${b.height}`);
        assert.ok(b.top >= layout.bottom, `${b.name} is not under the screen`);
      }
      // No double-tap zoom on the page, no browser gesture on the screen.
      assert.deepEqual(layout.touchAction, ['manipulation', 'none']);

      // On its side the screen fills the height; the keys go beside it.
      // The page lays itself out again on the resize event, which may come a
      // frame after the new viewport: wait for the portrait size to go.
      await p.page.setViewport({ ...s.Phone, width: 844, height: 390 });
      await p.page.waitForFunction(
        (portrait) => document.getElementById('screen').getBoundingClientRect().height !== portrait,
        { timeout: 5000 }, layout.height);
      const side = await p.page.evaluate(() => {
        const screenBox = document.getElementById('screen').getBoundingClientRect();
        const esc = document.querySelector('#touchkeys button').getBoundingClientRect();
        return { height: screenBox.height, width: screenBox.width, right: screenBox.right,
                 escLeft: esc.left, escHeight: esc.height };
      });
      assert.equal(side.height, 390);
      assert.equal(side.width, 520);
      assert.ok(side.escLeft >= side.right && side.escHeight >= 44, JSON.stringify(side));
    } finally {
      await p.close();
    }
  });

  test('a tap opens the first entry, a swipe scrolls it, the Esc button closes it', async () => {
    const p = await s.openPage(browser, {}, { phone: true });
    try {
      await s.expectScreen(p.page, []);
      await tapCell(p.page, 65, 1);
      const opened = ['point:65,1'];
      await s.expectScreen(p.page, opened, s.IssueContainer, 'the editorial, tapped');
      // The same screen as the arrows and Enter lead to.
      await s.expectScreen(p.page, ['enter'], s.IssueContainer, 'the editorial, by Enter');

      await swipeUp(p.page, 15, 3.5);
      await s.expectScreen(p.page, [...opened, 'down', 'down', 'down'], s.IssueContainer,
                           'three lines on');
      assert.equal(await p.page.evaluate(() => window.scrollY), 0, 'the page scrolled');
      await swipeUp(p.page, 8, -1.5);
      await s.expectScreen(p.page, [...opened, 'down', 'down', 'down', 'up'], s.IssueContainer,
                           'one line back');

      await p.page.tap('#touchkeys button[data-code="Escape"]');
      await s.expectScreen(p.page, [...opened, 'down', 'down', 'down', 'up', 'esc'],
                           s.IssueContainer, 'back at the menu');
      // A double tap does not zoom the page.
      const c = await s.cellCentre(p.page, 40, 12);
      await p.page.touchscreen.tap(c.x, c.y);
      await p.page.touchscreen.tap(c.x, c.y);
      await sleep(300);
      assert.equal(await p.page.evaluate(() => window.visualViewport.scale), 1);
      assert.deepEqual(p.page.errors || [], []);
    } finally {
      await p.close();
    }
  });

  test('in a picture a flick keeps scrolling after the finger is off', async () => {
    const p = await s.openPage(browser, tallIssue(), { phone: true });
    try {
      await tapCell(p.page, 65, 2);
      const intoPicture = ['point:65,2'];
      await s.expectScreen(p.page, intoPicture, tallContainer, 'the picture, tapped');
      const before = (await s.stats(p.page)).scrolls;
      const c = await s.cellCentre(p.page, 40, 20);
      await p.page.touchscreen.touchStart(c.x, c.y);
      for (let i = 1; i <= 6; ++i) {
        await p.page.touchscreen.touchMove(c.x, c.y - i * 2 * c.rowHeight);
        await sleep(10);
      }
      await p.page.touchscreen.touchEnd();
      const atLift = (await s.stats(p.page)).scrolls;
      await sleep(1500);
      const end = (await s.stats(p.page)).scrolls;
      console.log(`# flick: ${atLift - before} line steps while the finger moved, ` +
                  `${end - atLift} after`);
      assert.ok(end - atLift >= 5, `only ${end - atLift} steps after the finger was lifted`);
      await s.expectScreen(p.page, [...intoPicture, ...taps('down', end - before)], tallContainer,
                           `${end - before} lines down`);

      // The picture's own keys: PgUp back up, End, F3.
      const keys = [...intoPicture, ...taps('down', end - before)];
      for (const [code, name] of [['PageUp', 'pgup'], ['End', 'end'], ['F3', 'f3'], ['Home', 'home']]) {
        await p.page.tap(`#touchkeys button[data-code="${code}"]`);
        keys.push(`tap:${name}`);
        await s.expectScreen(p.page, keys, tallContainer);
      }
      await p.page.tap('#touchkeys button[data-code="Escape"]');
      await s.expectScreen(p.page, [...keys, 'tap:esc'], tallContainer, 'the picture closed');
    } finally {
      await p.close();
    }
  });
});

describe('a mouse', () => {
  test('a click opens an entry, a double click opens it once, the wheel scrolls', async () => {
    const p = await s.openPage(browser);
    try {
      const entry = await s.cellCentre(p.page, 63, 4);
      await p.page.mouse.click(entry.x, entry.y, { clickCount: 1 });
      await p.page.mouse.click(entry.x, entry.y, { clickCount: 2 });
      const opened = ['point:63,4'];
      await s.expectScreen(p.page, opened, s.IssueContainer, 'the interview, clicked twice');
      await p.page.mouse.move(entry.x, entry.y + 5 * entry.rowHeight);
      await p.page.mouse.wheel({ deltaY: 3.5 * entry.rowHeight });
      await s.expectScreen(p.page, [...opened, 'down', 'down', 'down'], s.IssueContainer,
                           'three lines on');
      await p.page.mouse.wheel({ deltaY: -1.2 * entry.rowHeight });
      await s.expectScreen(p.page, [...opened, 'down', 'down', 'down', 'up'], s.IssueContainer,
                           'a line back');
    } finally {
      await p.close();
    }
  });

  test('a click on an empty row or beside the menu changes nothing', async () => {
    const p = await s.openPage(browser);
    try {
      for (const [column, row] of [[63, 3], [30, 6], [63, 20]]) {
        const c = await s.cellCentre(p.page, column, row);
        await p.page.mouse.click(c.x, c.y);
      }
      await s.settleFrames(p.page);
      await sleep(100);
      await s.expectScreen(p.page, []);
    } finally {
      await p.close();
    }
  });
});
