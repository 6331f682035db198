// Files from outside in the web edition: chosen with the page's "Open an
// ANSI file" control or dropped on the page, shown by the viewer exactly as
// the native viewer shows the same file, and the magazine's screen back as
// it was when the viewer closes.
'use strict';

const assert = require('node:assert/strict');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { after, before, describe, test } = require('node:test');
const s = require('./support');

let browser;
const Fixtures = fs.mkdtempSync(path.join(os.tmpdir(), 'tessavine-files-'));

before(async () => {
  browser = await s.launch();
});

after(async () => {
  if (browser) await browser.close();
  fs.rmSync(Fixtures, { recursive: true, force: true });
});

// A SAUCE record after a Ctrl-Z, from the format's layout: "SAUCE00", title
// 35, author 20, group 20, date 8, file size, data and file type, width,
// height, two more words, comment count, flags, font name 22.
function sauce({ title = '', author = '', group = '', size = 0, height = 25, flags = 0 }) {
  const text = (t, n) => Buffer.from(t.padEnd(n, ' ').slice(0, n), 'latin1');
  const word = (v) => Buffer.from([v & 0xFF, v >> 8]);
  const record = Buffer.concat([
    Buffer.from('SAUCE00'), text(title, 35), text(author, 20), text(group, 20), text('20261225', 8),
    Buffer.from([size & 0xFF, (size >> 8) & 0xFF, (size >> 16) & 0xFF, size >>> 24]),
    Buffer.from([1, 1]), word(80), word(height), word(0), word(0), Buffer.from([0, flags]),
    Buffer.concat([Buffer.from('IBM VGA'), Buffer.alloc(15)]),
  ]);
  assert.equal(record.length, 128);
  return Buffer.concat([Buffer.from([0x1A]), record]);
}

// A lake at night: a bright-background row (iCE colours, so bright from the
// start), a 160-byte line through the wrap, colours and a saved cursor.
const LakeArt = Buffer.concat([
  Buffer.from('\x1b[0;1;37;44m Night over the lake \x1b[0m\r\n', 'latin1'),
  Buffer.from('\x1b[5;43;30m bright back \x1b[0m\r\n', 'latin1'),
  Buffer.from(Array.from({ length: 160 }, (_, i) => 0xB0 + (i % 3))),
  Buffer.from('\r\n\x1b[s\x1b[31m\xdb\xdb\xdb\x1b[u\x1b[2B\x1b[32mmoon\x1b[0m\r\n', 'latin1'),
]);

function fixture(name, bytes) {
  const file = path.join(Fixtures, name);
  fs.writeFileSync(file, bytes);
  return file;
}

const lake = fixture('lake.ans', Buffer.concat([
  LakeArt, sauce({ title: 'Lake at Night', author: 'Quistel', group: 'Oxal', size: LakeArt.length,
                   height: 6, flags: 1 }),
]));
const notes = fixture('notes.nfo', Buffer.from('  plain notes\r\n\xc9\xcd\xcd\xbb\r\n', 'latin1'));
const LakeTitle = 'Lake at Night by Quistel / Oxal - Tessavine';

async function heading(page) {
  return page.evaluate(() => [document.querySelector('h1').textContent, document.title]);
}

async function tap(page, key) {
  await page.keyboard.press(key);
  await s.settleFrames(page);
}

// Drops files on the page as a file manager does: dragenter, dragover and
// drop on the screen, their DataTransfer holding files made in the page.
// files: [{ name, base64 } | { name, size }] (size: that many zero bytes).
async function drop(page, files) {
  return page.evaluate((given) => {
    const transfer = new DataTransfer();
    for (const f of given) {
      const bytes = f.base64 !== undefined
        ? Uint8Array.from(atob(f.base64), (c) => c.charCodeAt(0)) : new Uint8Array(f.size);
      transfer.items.add(new File([bytes], f.name));
    }
    const screen = document.getElementById('screen');
    const seen = {};
    for (const type of ['dragenter', 'dragover', 'drop']) {
      const event = new DragEvent(type, { dataTransfer: transfer, bubbles: true, cancelable: true });
      screen.dispatchEvent(event);
      seen[type] = { prevented: event.defaultPrevented,
                     cue: !document.getElementById('dropcue').hidden };
    }
    return seen;
  }, files);
}

function asDropped(file, name = path.basename(file)) {
  return { name, base64: fs.readFileSync(file).toString('base64') };
}

async function notice(page) {
  return page.$eval('#filenotice', (e) => (e.hidden ? null : e.textContent));
}

describe('the Open an ANSI file control', () => {
  test('is a visible button that opens the file in the viewer; F3 and Esc act there', async () => {
    const p = await s.openPage(browser);
    try {
      const tree = await p.page.accessibility.snapshot({ interestingOnly: true });
      const buttons = [];
      (function walk(node) {
        if (node.role === 'button') buttons.push(node.name);
        (node.children || []).forEach(walk);
      })(tree);
      assert.ok(buttons.includes('Open an ANSI file'), `buttons: ${buttons.join(', ')}`);
      const box = await (await p.page.$('#open-file')).boundingBox();
      assert.ok(box && box.width > 0 && box.height > 0, 'the control is not on the page');

      const [chooser] = await Promise.all([p.page.waitForFileChooser(), p.page.click('#open-file')]);
      assert.equal(chooser.isMultiple(), false);
      await chooser.accept([lake]);
      // iCE colours: bright backgrounds from the start, as natively.
      await s.expectScreen(p.page, [`file:${lake}`], s.IssueContainer, 'the file opened');
      assert.deepEqual(await heading(p.page), [LakeTitle, LakeTitle]);
      await tap(p.page, 'F3');
      await s.expectScreen(p.page, [`file:${lake}`, 'tap:f3'], s.IssueContainer, 'F3: blinking');
      await tap(p.page, 'F4');
      await s.expectScreen(p.page, [`file:${lake}`, 'tap:f3', 'tap:f4'], s.IssueContainer, 'F4: grey');
      await tap(p.page, 'Escape');
      // The menu as it is at the start, and the magazine's own title.
      await s.expectScreen(p.page, [], s.IssueContainer, 'back at the menu');
      assert.deepEqual(await heading(p.page), ['Tessavine #2', 'Tessavine #2']);
      await tap(p.page, 'ArrowDown');
      await s.expectScreen(p.page, ['down']);
      assert.deepEqual(p.page.errors || [], []);
    } finally {
      await p.close();
    }
  });

  test('from the keyboard: Space on the control, and then the viewer has the keys', async () => {
    const p = await s.openPage(browser);
    try {
      await p.page.focus('#open-file');
      const [chooser] = await Promise.all([p.page.waitForFileChooser(),
                                           p.page.keyboard.press('Space')]);
      await chooser.accept([notes]);
      await s.expectScreen(p.page, [`file:${notes}`], s.IssueContainer, 'the file opened');
      assert.equal(await p.page.$eval('#nokeys', (e) => e.hidden), true, 'the keys stayed with the button');
      await tap(p.page, 'Escape');
      await s.expectScreen(p.page, [], s.IssueContainer, 'back at the menu');
    } finally {
      await p.close();
    }
  });

  test('over an article: the article is back where it was scrolled to', async () => {
    const p = await s.openPage(browser);
    try {
      // Interview : Quabbe, two lines down.
      const keys = ['down', 'down', 'enter', 'down', 'down'];
      for (const k of ['ArrowDown', 'ArrowDown', 'Enter', 'ArrowDown', 'ArrowDown']) await tap(p.page, k);
      await s.expectScreen(p.page, keys);
      const input = await p.page.$('#file-input');
      await input.uploadFile(notes);
      await s.expectScreen(p.page, [...keys, `file:${notes}`], s.IssueContainer, 'the file opened');
      assert.deepEqual(await heading(p.page), ['notes.nfo - Tessavine', 'notes.nfo - Tessavine']);
      await tap(p.page, 'Enter');
      await s.expectScreen(p.page, keys, s.IssueContainer, 'the article again');
      await tap(p.page, 'ArrowDown');
      await s.expectScreen(p.page, [...keys, 'down'], s.IssueContainer, 'and it scrolls on');
    } finally {
      await p.close();
    }
  });
});

describe('a file dropped on the page', () => {
  test('opens in the viewer; two dropped together open one after the other', async () => {
    const p = await s.openPage(browser);
    try {
      const seen = await drop(p.page, [asDropped(lake), asDropped(notes)]);
      // The browser never leaves the page to show the file itself.
      assert.equal(seen.dragover.prevented, true);
      assert.equal(seen.drop.prevented, true);
      assert.equal(seen.dragover.cue, true, 'no cue while a file is held over the page');
      assert.equal(seen.drop.cue, false);
      await s.expectScreen(p.page, [`file:${lake}`, `file:${notes}`], s.IssueContainer, 'the first');
      assert.equal((await heading(p.page))[0], LakeTitle);
      await tap(p.page, 'Escape');
      await s.expectScreen(p.page, [`file:${lake}`, `file:${notes}`, 'tap:esc'], s.IssueContainer,
                           'the second');
      assert.equal((await heading(p.page))[0], 'notes.nfo - Tessavine');
      await tap(p.page, 'Escape');
      await s.expectScreen(p.page, [], s.IssueContainer, 'back at the menu');
      // What the page wrote for the program is gone once it has been shown.
      assert.deepEqual(await p.page.evaluate(() => window.Module.FS.readdir('/handed')), ['.', '..']);
    } finally {
      await p.close();
    }
  });

  test('its name reaches the heading as text only', async () => {
    const p = await s.openPage(browser);
    try {
      await drop(p.page, [asDropped(notes, '<img src=x onerror=alert(1)>\u202e\u0007.asc')]);
      await s.until(async () => (await heading(p.page))[0] !== 'Tessavine #2', 5000);
      assert.deepEqual(await heading(p.page), ['<img src=x onerror=alert(1)>??.asc - Tessavine',
                                               '<img src=x onerror=alert(1)>??.asc - Tessavine']);
      assert.equal(await p.page.$$eval('header img', (e) => e.length), 0);
      await tap(p.page, 'Escape');
      await s.expectScreen(p.page, []);
    } finally {
      await p.close();
    }
  });

  test('while a picture of the magazine is open it waits for that one to close', async () => {
    const p = await s.openPage(browser);
    try {
      // Contributors, the magazine's own picture.
      await tap(p.page, 'ArrowDown');
      await tap(p.page, 'Enter');
      await s.expectScreen(p.page, ['down', 'enter']);
      await drop(p.page, [asDropped(notes)]);
      assert.equal(await s.until(() => notice(p.page), 5000),
                   'notes.nfo opens when the picture on the screen is closed (Esc).');
      await new Promise((r) => setTimeout(r, 300));
      await s.expectScreen(p.page, ['down', 'enter'], s.IssueContainer, 'the picture still');
      await tap(p.page, 'Escape');
      await s.expectScreen(p.page, ['down', 'enter', 'tap:esc', `file:${notes}`], s.IssueContainer,
                           'then the file');
      await tap(p.page, 'Escape');
      await s.expectScreen(p.page, ['down', 'enter', 'tap:esc'], s.IssueContainer, 'the menu');
    } finally {
      await p.close();
    }
  });

  test('past sixteen waiting files the next is refused, and says so', async () => {
    const p = await s.openPage(browser);
    try {
      await tap(p.page, 'ArrowDown');
      await tap(p.page, 'Enter');
      await s.expectScreen(p.page, ['down', 'enter']);
      const files = Array.from({ length: 17 }, (_, i) => asDropped(notes, `n${i + 1}.nfo`));
      await drop(p.page, files);
      assert.equal(await s.until(async () => {
        const line = await notice(p.page);
        return line && line.startsWith('n17') ? line : null;
      }, 5000), 'n17.nfo: not opened; too many files are waiting for the viewer');
      // The one refused is not left in the program's memory.
      assert.equal((await p.page.evaluate(() => window.Module.FS.readdir('/handed'))).length, 2 + 16);
    } finally {
      await p.close();
    }
  });

  test('what cannot be shown is told in one line, and the magazine goes on', async () => {
    const p = await s.openPage(browser);
    try {
      const cases = [
        [{ name: 'blank.ans', size: 0 }, 'blank.ans: empty; there is nothing in it to show'],
        [{ name: 'huge.ans', size: 16 * 1024 * 1024 + 1 },
         'huge.ans: larger than 16 MB; no picture the viewer can show is that large'],
      ];
      for (const [file, line] of cases) {
        await drop(p.page, [file]);
        assert.equal(await s.until(() => notice(p.page), 5000), line);
        await s.expectScreen(p.page, [], s.IssueContainer, `after ${file.name}`);
        // The next key takes the line away and reaches the menu.
        await tap(p.page, 'ArrowDown');
        assert.equal(await notice(p.page), null);
        await s.expectScreen(p.page, ['down']);
        await tap(p.page, 'ArrowUp');
      }
      // A file of 16 MB exactly is the viewer's to show; it is not refused.
      await drop(p.page, [{ name: 'zeros.bin', size: 16 * 1024 * 1024 }]);
      await s.until(async () => (await heading(p.page))[0] === 'zeros.bin - Tessavine', 10000);
      assert.equal(await notice(p.page), null);
      await tap(p.page, 'Escape');
      await s.expectScreen(p.page, []);
      assert.equal((await s.stats(p.page)).exitCode, null);
      assert.deepEqual(p.page.errors || [], []);
    } finally {
      await p.close();
    }
  });
});

describe('the way in for files', () => {
  test('takes only the page\'s own names for them', async () => {
    const p = await s.openPage(browser);
    try {
      const results = await p.page.evaluate(() => {
        const m = window.Module;
        const call = (path) => {
          const texts = [path, 'x.ans'].map((t) => {
            const size = m.lengthBytesUTF8(t) + 1;
            const at = m._malloc(size);
            m.stringToUTF8(t, at, size);
            return at;
          });
          const r = m._TvWebOpenFile(texts[0], texts[1]);
          texts.forEach((at) => m._free(at));
          return r;
        };
        return ['/tvn.dat', '/handed/../tvn.dat', '/handed/', 'handed/1', '/handed/a/b',
                '/handedx/1'].map((path) => [path, call(path)]);
      });
      for (const [where, result] of results) assert.equal(result, -1, where);
      assert.equal(await p.page.evaluate(() => window.Module._TvWebKeysWaiting()), 0);
      await s.expectScreen(p.page, []);
    } finally {
      await p.close();
    }
  });
});

describe('on a phone', () => {
  test('the control is there for a thumb, upright and on its side, and the touch keys work the viewer',
    async () => {
      const p = await s.openPage(browser, {}, { phone: true });
      try {
        const fits = async () => p.page.$eval('#open-file', (e) => {
          const box = e.getBoundingClientRect();
          return box.height >= 44 && box.top >= 0 && box.left >= 0 &&
            box.bottom <= window.innerHeight && box.right <= window.innerWidth &&
            getComputedStyle(e).visibility === 'visible' && e.offsetParent !== null;
        });
        assert.ok(await fits(), 'the control is not in sight upright');
        const [chooser] = await Promise.all([p.page.waitForFileChooser(), p.page.tap('#open-file')]);
        await chooser.accept([lake]);
        await s.expectScreen(p.page, [`file:${lake}`], s.IssueContainer, 'the file opened');
        await p.page.tap('#touchkeys [data-code="F3"]');
        await s.expectScreen(p.page, [`file:${lake}`, 'tap:f3'], s.IssueContainer, 'F3 tapped');
        await p.page.tap('#touchkeys [data-code="Escape"]');
        await s.expectScreen(p.page, [], s.IssueContainer, 'Esc tapped');

        await p.page.setViewport({ ...s.Phone, width: s.Phone.height, height: s.Phone.width });
        await new Promise((r) => setTimeout(r, 300));
        assert.ok(await fits(), 'the control is not in sight on the phone\'s side');
        const overlaps = await p.page.evaluate(() => {
          const a = document.getElementById('open-file').getBoundingClientRect();
          return Array.from(document.querySelectorAll('#touchkeys button, #screen')).some((e) => {
            const b = e.getBoundingClientRect();
            return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
          });
        });
        assert.equal(overlaps, false, 'the control covers the screen or a key');
      } finally {
        await p.close();
      }
    });
});
