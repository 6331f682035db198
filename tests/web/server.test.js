// scripts/serve-web on a folder of its own: what it will and will not send,
// in which encoding, and how a browser may keep it. No browser needed.
'use strict';

const assert = require('node:assert/strict');
const fs = require('node:fs');
const http = require('node:http');
const { execFileSync } = require('node:child_process');
const os = require('node:os');
const path = require('node:path');
const zlib = require('node:zlib');
const { after, before, describe, test } = require('node:test');
const { serveFolder, acceptedEncodings } = require('../../scripts/serve-web');

let base;    // holds the served folder and a secret beside it
let folder;  // what is served
let server;

// Raw requests: the path goes out exactly as written (no normalising).
function get(pathText, headers = {}, method = 'GET') {
  return new Promise((resolve, reject) => {
    const request = http.request({
      host: '127.0.0.1', port: server.address().port, path: pathText, method, headers,
    }, (response) => {
      const chunks = [];
      response.on('data', (c) => chunks.push(c));
      response.on('end', () => resolve({
        status: response.statusCode, headers: response.headers, body: Buffer.concat(chunks),
      }));
    });
    request.on('error', reject);
    request.end();
  });
}

const Page = Buffer.from('<!doctype html><title>page</title>\n'.repeat(20));
const Program = Buffer.from('program bytes '.repeat(200));
const HashedProgram = 'tessavine.0123456789ab.wasm';

before(async () => {
  base = fs.mkdtempSync(path.join(os.tmpdir(), 'tessavine-serve-'));
  folder = path.join(base, 'web');
  fs.mkdirSync(path.join(folder, 'sub'), { recursive: true });
  fs.writeFileSync(path.join(base, 'secret.txt'), 'beside the folder\n');
  fs.writeFileSync(path.join(folder, 'index.html'), Page);
  fs.writeFileSync(path.join(folder, 'index.html.gz'), zlib.gzipSync(Page));
  fs.writeFileSync(path.join(folder, 'index.html.br'), zlib.brotliCompressSync(Page));
  fs.writeFileSync(path.join(folder, HashedProgram), Program);
  fs.writeFileSync(path.join(folder, `${HashedProgram}.gz`), zlib.gzipSync(Program));
  fs.writeFileSync(path.join(folder, 'sub', 'plain.css'), 'body {}\n');
  fs.writeFileSync(path.join(folder, '.hidden'), 'a dot file\n');
  fs.mkdirSync(path.join(folder, '.git'));
  fs.writeFileSync(path.join(folder, '.git', 'config'), '[core]\n');
  // Links: out of the folder (a file, the root, the folder's parent), to a
  // dot file inside, and one that stays inside.
  fs.symlinkSync('/etc/passwd', path.join(folder, 'passwd'));
  fs.symlinkSync('/', path.join(folder, 'root'));
  fs.symlinkSync(base, path.join(folder, 'up'));
  fs.symlinkSync(path.join(base, 'secret.txt'), path.join(folder, 'secret.txt'));
  fs.symlinkSync(path.join(folder, '.hidden'), path.join(folder, 'shown'));
  fs.symlinkSync(path.join(folder, 'sub', 'plain.css'), path.join(folder, 'linked.css'));
  // A compressed copy that is a link out of the folder is not sent either.
  fs.writeFileSync(path.join(folder, 'sub', 'other.js'), 'var other;\n');
  fs.symlinkSync(path.join(base, 'secret.txt'), path.join(folder, 'sub', 'other.js.br'));
  // A named pipe would hang a server that opened it to read.
  execFileSync('mkfifo', [path.join(folder, 'pipe')]);
  server = await serveFolder(folder);
});

after(() => {
  if (server) server.close();
  fs.rmSync(base, { recursive: true, force: true });
});

describe('what the server sends', () => {
  test('only regular files inside the folder, links resolved, no dot files', async () => {
    const cases = [
      // path, status
      ['/', 200],
      ['/index.html', 200],
      ['/sub/plain.css', 200],
      ['/linked.css', 200],            // a link that stays inside
      ['/passwd', 404],                // a link to /etc/passwd
      ['/root/etc/passwd', 404],       // a link to /
      ['/up/secret.txt', 404],         // a link to the folder's parent
      ['/secret.txt', 404],            // a link to a file beside the folder
      ['/shown', 404],                 // a link to a dot file inside
      ['/.hidden', 404],
      ['/.git/config', 404],
      ['/sub/../.hidden', 404],
      ['/%2e%2e/secret.txt', 404],
      ['/..%2fsecret.txt', 404],
      ['/sub/%2e%2e/%2e%2e/secret.txt', 404],
      ['/sub', 404],                   // a folder
      ['/pipe', 404],                  // a named pipe
      ['/index.html%00.txt', 404],
      ['/nothing.js', 404],
    ];
    for (const [pathText, status] of cases) {
      const r = await get(pathText);
      assert.equal(r.status, status, pathText);
      if (status === 404) {
        assert.doesNotMatch(r.body.toString(), /root:|beside the folder|dot file|core/, pathText);
      }
    }
  });

  test('GET and HEAD only', async () => {
    const post = await get('/index.html', {}, 'POST');
    assert.equal(post.status, 405);
    assert.equal(post.headers.allow, 'GET, HEAD');
    const head = await get('/index.html', {}, 'HEAD');
    assert.equal(head.status, 200);
    assert.equal(head.body.length, 0);
    assert.equal(Number(head.headers['content-length']), Page.length);
  });
});

describe('encodings', () => {
  test('the accepted encodings, best first', () => {
    const cases = [
      ['', []],
      ['gzip, deflate, br', ['br', 'gzip']],
      ['gzip', ['gzip']],
      ['br;q=0, gzip;q=0.5', ['gzip']],
      ['BR , GZIP;q=1.0', ['br', 'gzip']],
      ['*', ['br', 'gzip']],
      ['*;q=0, gzip', ['gzip']],
      ['identity', []],
    ];
    for (const [header, expected] of cases) {
      assert.deepEqual(acceptedEncodings(header).map(([name]) => name), expected, header);
    }
  });

  test('the precompressed copy the browser takes, the plain file otherwise', async () => {
    const cases = [
      // Accept-Encoding, path, Content-Encoding expected, plain bytes
      ['gzip, deflate, br', '/index.html', 'br', Page],
      ['gzip', '/index.html', 'gzip', Page],
      ['', '/index.html', undefined, Page],
      ['br', `/${HashedProgram}`, undefined, Program],  // no .br copy of it
      ['gzip, br', `/${HashedProgram}`, 'gzip', Program],
      ['br', '/sub/other.js', undefined, Buffer.from('var other;\n')],  // its .br links out
    ];
    for (const [accept, pathText, encoding, plain] of cases) {
      const r = await get(pathText, { 'Accept-Encoding': accept });
      const where = `${pathText} with Accept-Encoding: ${accept}`;
      assert.equal(r.status, 200, where);
      assert.equal(r.headers['content-encoding'], encoding, where);
      assert.equal(r.headers.vary, 'Accept-Encoding', where);
      const body = encoding === 'br' ? zlib.brotliDecompressSync(r.body)
        : encoding === 'gzip' ? zlib.gunzipSync(r.body) : r.body;
      assert.deepEqual(body, plain, where);
      assert.equal(Number(r.headers['content-length']), r.body.length, where);
    }
    const page = await get('/index.html');
    assert.equal(page.headers['content-type'], 'text/html; charset=utf-8');
    const program = await get(`/${HashedProgram}`);
    assert.equal(program.headers['content-type'], 'application/wasm');
  });
});

describe('caching', () => {
  test('files named by their hash are immutable; index.html has validators', async () => {
    const program = await get(`/${HashedProgram}`);
    assert.match(program.headers['cache-control'], /immutable/);
    assert.match(program.headers['cache-control'], /max-age=31536000/);
    const page = await get('/index.html', { 'Accept-Encoding': 'br' });
    assert.equal(page.headers['cache-control'], 'no-cache');
    assert.ok(page.headers.etag, 'no ETag');
    assert.ok(page.headers['last-modified'], 'no Last-Modified');
    // The plain and the compressed form are different bytes, so different tags.
    const plain = await get('/index.html');
    assert.notEqual(plain.headers.etag, page.headers.etag);
  });

  test('a revalidation of an unchanged index.html is a 304 without a body', async () => {
    const first = await get('/index.html', { 'Accept-Encoding': 'br' });
    const cases = [
      [{ 'If-None-Match': first.headers.etag }, 304],
      [{ 'If-None-Match': `W/${first.headers.etag}` }, 304],
      [{ 'If-None-Match': '"something else"' }, 200],
      [{ 'If-Modified-Since': first.headers['last-modified'] }, 304],
      [{ 'If-Modified-Since': 'Thu, 01 Jan 1970 00:00:00 GMT' }, 200],
      // A tag wins over a date.
      [{ 'If-None-Match': '"something else"', 'If-Modified-Since': first.headers['last-modified'] }, 200],
    ];
    for (const [headers, status] of cases) {
      const r = await get('/index.html', { 'Accept-Encoding': 'br', ...headers });
      assert.equal(r.status, status, JSON.stringify(headers));
      if (status === 304) {
        assert.equal(r.body.length, 0);
        assert.equal(r.headers.etag, first.headers.etag);
      }
    }
  });

  test('a changed index.html is sent again under a new tag', async () => {
    const first = await get('/index.html');
    const changed = Buffer.concat([Page, Buffer.from('<p>new</p>\n')]);
    fs.writeFileSync(path.join(folder, 'index.html'), changed);
    try {
      const r = await get('/index.html', { 'If-None-Match': first.headers.etag });
      assert.equal(r.status, 200);
      assert.notEqual(r.headers.etag, first.headers.etag);
      assert.deepEqual(r.body, changed);
    } finally {
      fs.writeFileSync(path.join(folder, 'index.html'), Page);
    }
  });
});
