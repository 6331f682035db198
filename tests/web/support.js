// What the browser tests and the web figures share: a static server for
// build-web/ on a loopback port, the installed chromium driven by
// puppeteer-core, and ways to read the page's canvas and its figures.
'use strict';

const assert = require('node:assert/strict');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { spawnSync } = require('node:child_process');
const puppeteer = require('puppeteer-core');

const Root = path.resolve(__dirname, '..', '..');
const WebDir = process.env.TV_WEB_DIR || path.join(Root, 'build-web');

const { serveFolder } = require(path.join(Root, 'scripts', 'serve-web'));

// The names the published page gives its files (tvn.dat is
// tvn.<hash>.dat on the server), and their sizes, as index.html has them.
function publishedFiles(dir = WebDir) {
  const page = fs.readFileSync(path.join(dir, 'index.html'), 'utf8');
  const m = /window\.TvFiles = (\{.*\});/.exec(page);
  if (!m) throw new Error(`${dir}/index.html names no files`);
  return JSON.parse(m[1]);
}

// Serves build-web/ on a loopback port; `replace` maps a request path to
// other bytes (a different tvn.dat), to { body, type }, or to null (the
// file is not there). A path may name a file by its plain name
// (/tessavine.wasm): it means the published one.
function serve(replace = {}, dir = WebDir) {
  const files = publishedFiles(dir);
  const published = {};
  for (const [name, bytes] of Object.entries(replace)) {
    const plain = name.replace(/^\//, '');
    published[files[plain] ? `/${files[plain].name}` : name] = bytes;
  }
  return serveFolder(dir, 0, published);
}

function findChromium() {
  if (process.env.CHROMIUM) return process.env.CHROMIUM;
  for (const dir of (process.env.PATH || '').split(path.delimiter)) {
    for (const name of ['chromium', 'chromium-browser']) {
      const candidate = path.join(dir, name);
      try {
        fs.accessSync(candidate, fs.constants.X_OK);
        return candidate;
      } catch (e) {
        // not here
      }
    }
  }
  throw new Error('chromium is not installed (scripts/install-deps web installs it)');
}

async function launch() {
  const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'tessavine-chromium-'));
  const args = [
    '--headless=new', '--disable-gpu', '--no-first-run', '--disable-background-networking',
    '--disable-component-update', '--disable-sync', `--user-data-dir=${profile}`,
    '--window-size=1024,768',
  ];
  if (process.getuid && process.getuid() === 0) args.push('--no-sandbox');
  const browser = await puppeteer.launch({
    executablePath: findChromium(),
    headless: true,
    args,
    ignoreDefaultArgs: ['--headless'],
    defaultViewport: { width: 1024, height: 768 },
  });
  const close = browser.close.bind(browser);
  browser.close = async () => {
    await close();
    fs.rmSync(profile, { recursive: true, force: true });
  };
  return browser;
}

// Opens the page and waits for the program's first frame.
async function open(browser, server) {
  const page = await browser.newPage();
  page.on('pageerror', (e) => { page.errors = (page.errors || []).concat(String(e)); });
  await page.goto(server.url, { waitUntil: 'load' });
  await page.waitForFunction(() => window.Module && window.Module.tvStats.framesDrawn > 0,
                             { timeout: 30000 });
  return page;
}

// A phone held upright, touch only: 390x844 CSS px at three device pixels
// to one.
const Phone = { width: 390, height: 844, deviceScaleFactor: 3, isMobile: true, hasTouch: true };

// A fresh server and a page on it; `replace` as for serve(). With phone set
// the page is a phone's; with wait unset it is not waited for.
async function openPage(browser, replace = {}, { phone = false, wait = true } = {}) {
  const server = await serve(replace);
  let page;
  if (wait && !phone) {
    page = await open(browser, server);
  } else {
    page = await browser.newPage();
    page.on('pageerror', (e) => { page.errors = (page.errors || []).concat(String(e)); });
    if (phone) await page.setViewport(Phone);
    await page.goto(server.url, { waitUntil: 'load' });
    if (wait) {
      await page.waitForFunction(() => window.Module && window.Module.tvStats.framesDrawn > 0,
                                 { timeout: 30000 });
    }
  }
  return { server, page, close: async () => { await page.close(); server.close(); } };
}

// The middle of a screen cell (1-based) in the page's CSS pixels.
async function cellCentre(page, column, row) {
  const box = await page.$eval('#screen', (e) => e.getBoundingClientRect().toJSON());
  return {
    x: box.left + (column - 0.5) * box.width / 80,
    y: box.top + (row - 0.5) * box.height / 25,
    rowHeight: box.height / 25,
  };
}

// The canvas's own 720x400 pixels, RGBA, as a Buffer.
async function canvasPixels(page) {
  const base64 = await page.evaluate(() => {
    const c = document.getElementById('screen');
    const data = c.getContext('2d').getImageData(0, 0, c.width, c.height).data;
    let s = '';
    const chunk = 0x8000;
    for (let i = 0; i < data.length; i += chunk) {
      s += String.fromCharCode.apply(null, data.subarray(i, i + chunk));
    }
    return btoa(s);
  });
  return Buffer.from(base64, 'base64');
}

// The page's figures, with the program's own counts: retrace frames
// presented and whole-screen line scrolls (a viewer line step each).
function stats(page) {
  return page.evaluate(() => {
    const m = window.Module;
    const s = Object.assign({}, m.tvStats);
    try {
      s.retraces = m._TvWebRetraces();
      s.scrolls = m._TvWebScrolls();
    } catch (e) {
      // the program has ended
    }
    return s;
  });
}

// Polls `check` (an async function) until it gives a true value or the
// deadline passes; returns its last value.
async function until(check, timeoutMs = 10000, everyMs = 20) {
  const end = Date.now() + timeoutMs;
  let value;
  for (;;) {
    value = await check();
    if (value || Date.now() > end) return value;
    await new Promise((r) => setTimeout(r, everyMs));
  }
}

// ---- Expected frames, from the native run of the same keys -----------------

const NativeBuild = process.env.TV_NATIVE_BUILD || path.join(Root, 'build');
const FrameTool = process.env.TV_FRAME_TOOL || path.join(NativeBuild, 'tests', 'web', 'tvwebframe');
// The issue as the page serves it.
const IssueContainer = path.join(WebDir, publishedFiles()['tvn.dat'].name);
const FrameCache = fs.mkdtempSync(path.join(os.tmpdir(), 'tessavine-frames-'));
process.on('exit', () => fs.rmSync(FrameCache, { recursive: true, force: true }));
const frames = new Map();

function runFrameTool(args) {
  const r = spawnSync(FrameTool, args, { encoding: 'utf8' });
  if (r.error) throw new Error(`${FrameTool}: ${r.error.message}`);
  if (r.status !== 0) throw new Error(`${FrameTool} ${args.join(' ')}: ${r.stderr}`);
}

// The issue with a 1500-row contributors' picture after 2 MB of sections.
function tallContainer() {
  const file = path.join(FrameCache, 'tall-tvn.dat');
  if (!fs.existsSync(file)) runFrameTool(['tall-container', file]);
  return file;
}

// The two halves of the blink of the screen the keys lead to.
function expectedFrame(container, keys) {
  const id = `${container}\n${keys.join(' ')}`;
  if (!frames.has(id)) {
    const out = path.join(FrameCache, `frame-${frames.size}`);
    runFrameTool(['frame', container, out, ...keys]);
    frames.set(id, [fs.readFileSync(`${out}.on.rgba`), fs.readFileSync(`${out}.off.rgba`)]);
  }
  return frames.get(id);
}

function differingPixels(a, b) {
  if (a.length !== b.length) return Math.max(a.length, b.length) / 4;
  let n = 0;
  for (let i = 0; i < a.length; i += 4) {
    if (a[i] !== b[i] || a[i + 1] !== b[i + 1] || a[i + 2] !== b[i + 2] || a[i + 3] !== b[i + 3]) ++n;
  }
  return n;
}

// Polls the canvas until it shows one of the expected frames exactly.
async function untilScreen(page, expected, timeoutMs = 8000) {
  let differing = Infinity;
  const same = await until(async () => {
    const pixels = await canvasPixels(page);
    differing = Math.min(...expected.map((e) => differingPixels(pixels, e)));
    return differing === 0;
  }, timeoutMs, 30);
  return { same: Boolean(same), differing };
}

// Waits until the canvas shows the frame the keys lead to natively.
async function expectScreen(page, keys, container = IssueContainer, what = keys.join(' ')) {
  const expected = expectedFrame(container, keys);
  const result = await untilScreen(page, expected);
  assert.ok(result.same, `the screen after [${what}] differs from the native frame in ` +
            `${result.differing} pixels`);
}

// Lets the page handle what was sent and draw what came of it.
async function settleFrames(page) {
  await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));
}

// Processor time of the page's main thread while nothing is sent to it.
async function idleFigures(page, ms) {
  const client = await page.target().createCDPSession();
  await client.send('Performance.enable');
  const metric = async (name) => {
    const { metrics } = await client.send('Performance.getMetrics');
    return metrics.find((m) => m.name === name).value;
  };
  const task0 = await metric('TaskDuration');
  const frames0 = (await stats(page)).framesDrawn;
  await new Promise((r) => setTimeout(r, ms));
  const frames1 = (await stats(page)).framesDrawn;
  const task1 = await metric('TaskDuration');
  await client.detach();
  return { seconds: ms / 1000, taskMs: (task1 - task0) * 1000, frames: frames1 - frames0 };
}

module.exports = {
  Root, WebDir, IssueContainer, Phone, publishedFiles, serve, launch, open, openPage, cellCentre,
  canvasPixels, stats, until,
  tallContainer, expectedFrame, untilScreen, expectScreen, settleFrames, idleFigures,
};
