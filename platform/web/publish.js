#!/usr/bin/env node
// Puts the web edition in its folder as a web server should send it:
//
//   node publish.js STAGE OUTPUT
//
// STAGE holds what the build made under plain names (index.html, web.js,
// web.css, tessavine.js, tessavine.wasm, tvn.dat). Every file but index.html
// gets its content's hash in its name (tessavine.3f9a0c1b2d4e.wasm), so a
// browser may keep it for ever: a new build is a new name. index.html is the
// one file that keeps its name; it is written last, with the new names, so
// a server that serves the folder while it is being published never sends a
// page that points at a file not yet there. Each file is written a second
// and third time precompressed (.gz, .br), for servers that send those.
'use strict';

const crypto = require('node:crypto');
const fs = require('node:fs');
const path = require('node:path');
const zlib = require('node:zlib');

const Assets = ['web.css', 'web.js', 'tessavine.js', 'tessavine.wasm', 'tvn.dat'];
// Ours in OUTPUT, this build's or an older one's; anything else there is left alone.
const OursPattern = /^(index\.html|(web|tessavine|tvn)(\.[0-9a-f]{12})?\.(js|css|wasm|dat))(\.gz|\.br)?$/;

function hashedName(name, bytes) {
  const hash = crypto.createHash('sha256').update(bytes).digest('hex').slice(0, 12);
  const ext = path.extname(name);
  return `${name.slice(0, -ext.length)}.${hash}${ext}`;
}

// Written beside its place and renamed over it, and only when it changed.
function writeFile(file, bytes) {
  try {
    if (fs.readFileSync(file).equals(bytes)) return;
  } catch (e) {
    // not there yet
  }
  const temporary = `${file}.${process.pid}.tmp`;
  fs.writeFileSync(temporary, bytes);
  fs.renameSync(temporary, file);
}

function compressed(bytes, text) {
  return {
    gz: zlib.gzipSync(bytes, { level: 9 }),
    br: zlib.brotliCompressSync(bytes, {
      params: {
        [zlib.constants.BROTLI_PARAM_QUALITY]: zlib.constants.BROTLI_MAX_QUALITY,
        [zlib.constants.BROTLI_PARAM_MODE]: text ? zlib.constants.BROTLI_MODE_TEXT
          : zlib.constants.BROTLI_MODE_GENERIC,
        [zlib.constants.BROTLI_PARAM_SIZE_HINT]: bytes.length,
      },
    }),
  };
}

function publishFile(output, name, bytes) {
  const text = !/\.(wasm|dat)$/.test(name);
  // The plain file last: a server looks for it before its compressed forms.
  const packed = compressed(bytes, text);
  writeFile(path.join(output, `${name}.gz`), packed.gz);
  writeFile(path.join(output, `${name}.br`), packed.br);
  writeFile(path.join(output, name), bytes);
}

function main() {
  const [stage, output] = process.argv.slice(2);
  if (!stage || !output) {
    console.error('usage: publish.js STAGE OUTPUT');
    process.exit(2);
  }
  fs.mkdirSync(output, { recursive: true });
  const files = {};
  const keep = new Set();
  for (const name of Assets) {
    const bytes = fs.readFileSync(path.join(stage, name));
    const published = hashedName(name, bytes);
    publishFile(output, published, bytes);
    files[name] = { name: published, size: bytes.length };
    for (const suffix of ['', '.gz', '.br']) keep.add(published + suffix);
  }
  let page = fs.readFileSync(path.join(stage, 'index.html'), 'utf8');
  // {{name}} is the published name of a file, {{files}} all of them.
  const replacements = { '{{files}}': JSON.stringify(files) };
  for (const name of Assets) replacements[`{{${name}}}`] = files[name].name;
  for (const [from, to] of Object.entries(replacements)) {
    if (!page.includes(from)) throw new Error(`index.html has no ${from}`);
    page = page.split(from).join(to);
  }
  publishFile(output, 'index.html', Buffer.from(page, 'utf8'));
  for (const suffix of ['', '.gz', '.br']) keep.add('index.html' + suffix);
  // Older builds' files go once the page no longer points at them.
  for (const name of fs.readdirSync(output)) {
    if (OursPattern.test(name) && !keep.has(name)) fs.rmSync(path.join(output, name), { force: true });
  }
}

main();
