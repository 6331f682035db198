// The page around the magazine: the screen's canvas, its keys, its size on
// the page, what the program writes, and its end.
'use strict';

(function () {
  var canvas = document.getElementById('screen');
  var context = canvas.getContext('2d', { alpha: false });
  var image = context.createImageData(canvas.width, canvas.height);
  var output = document.getElementById('output');
  var ended = document.getElementById('ended');

  // What the page's tests and measurements read.
  var stats = {
    firstFrameAt: -1,   // performance.now() when the first frame was drawn
    framesDrawn: 0,     // frames put on the canvas
    lastFrameAt: -1,
    lastEnterAt: -1,    // the last Enter key going down
    firstFrameAfterEnterAt: -1,
    exitCode: null,
    dataMissing: false,
  };

  // ---- Frames: rendered by the program, drawn at the next animation frame --

  var framePending = false;
  var dirtyFirst = canvas.height;
  var dirtyEnd = 0;
  function drawFrame() {
    framePending = false;
    context.putImageData(image, 0, 0, 0, dirtyFirst, canvas.width, dirtyEnd - dirtyFirst);
    dirtyFirst = canvas.height;
    dirtyEnd = 0;
    var now = performance.now();
    if (stats.firstFrameAt < 0) stats.firstFrameAt = now;
    if (stats.lastEnterAt >= 0 && stats.firstFrameAfterEnterAt < 0) stats.firstFrameAfterEnterAt = now;
    stats.lastFrameAt = now;
    ++stats.framesDrawn;
  }

  // Pixel rows firstRow..endRow - 1 of the frame changed.
  function showFrame(rows, firstRow, endRow) {
    image.data.set(rows, firstRow * canvas.width * 4);
    dirtyFirst = Math.min(dirtyFirst, firstRow);
    dirtyEnd = Math.max(dirtyEnd, endRow);
    if (!framePending) {
      framePending = true;
      requestAnimationFrame(drawFrame);
    }
  }

  // ---- The screen's size: 4:3, whole multiples of 720x540 where they fit --

  function fit() {
    var stage = canvas.parentElement;
    var ratio = window.devicePixelRatio || 1;
    var width = stage.clientWidth;
    var height = stage.clientHeight;
    var steps = Math.floor(Math.min(width * ratio / 720, height * ratio / 540));
    var cssWidth;
    if (steps >= 1) {
      cssWidth = 720 * steps / ratio;
      canvas.classList.add('crisp');
    } else {
      cssWidth = Math.max(1, Math.min(width, height * 4 / 3));
      canvas.classList.remove('crisp');
    }
    canvas.style.width = cssWidth + 'px';
    canvas.style.height = (cssWidth * 3 / 4) + 'px';
  }
  window.addEventListener('resize', fit);
  fit();

  // ---- Keys: KeyboardEvent.code as the PC key's set-1 make code ----------

  // Keys sent after an E0h prefix.
  var E = 0xE000;
  var makeCodes = {
    Escape: 0x01, Digit1: 0x02, Digit2: 0x03, Digit3: 0x04, Digit4: 0x05, Digit5: 0x06,
    Digit6: 0x07, Digit7: 0x08, Digit8: 0x09, Digit9: 0x0A, Digit0: 0x0B, Minus: 0x0C,
    Equal: 0x0D, Backspace: 0x0E, Tab: 0x0F, KeyQ: 0x10, KeyW: 0x11, KeyE: 0x12, KeyR: 0x13,
    KeyT: 0x14, KeyY: 0x15, KeyU: 0x16, KeyI: 0x17, KeyO: 0x18, KeyP: 0x19, BracketLeft: 0x1A,
    BracketRight: 0x1B, Enter: 0x1C, ControlLeft: 0x1D, KeyA: 0x1E, KeyS: 0x1F, KeyD: 0x20,
    KeyF: 0x21, KeyG: 0x22, KeyH: 0x23, KeyJ: 0x24, KeyK: 0x25, KeyL: 0x26, Semicolon: 0x27,
    Quote: 0x28, Backquote: 0x29, ShiftLeft: 0x2A, Backslash: 0x2B, KeyZ: 0x2C, KeyX: 0x2D,
    KeyC: 0x2E, KeyV: 0x2F, KeyB: 0x30, KeyN: 0x31, KeyM: 0x32, Comma: 0x33, Period: 0x34,
    Slash: 0x35, ShiftRight: 0x36, NumpadMultiply: 0x37, AltLeft: 0x38, Space: 0x39,
    CapsLock: 0x3A, F1: 0x3B, F2: 0x3C, F3: 0x3D, F4: 0x3E, F5: 0x3F, F6: 0x40, F7: 0x41,
    F8: 0x42, F9: 0x43, F10: 0x44, NumLock: 0x45, ScrollLock: 0x46, Numpad7: 0x47,
    Numpad8: 0x48, Numpad9: 0x49, NumpadSubtract: 0x4A, Numpad4: 0x4B, Numpad5: 0x4C,
    Numpad6: 0x4D, NumpadAdd: 0x4E, Numpad1: 0x4F, Numpad2: 0x50, Numpad3: 0x51,
    Numpad0: 0x52, NumpadDecimal: 0x53, IntlBackslash: 0x56, F11: 0x57, F12: 0x58,
    NumpadEnter: E | 0x1C, ControlRight: E | 0x1D, NumpadDivide: E | 0x35, AltRight: E | 0x38,
    Home: E | 0x47, ArrowUp: E | 0x48, PageUp: E | 0x49, ArrowLeft: E | 0x4B,
    ArrowRight: E | 0x4D, End: E | 0x4F, ArrowDown: E | 0x50, PageDown: E | 0x51,
    Insert: E | 0x52, Delete: E | 0x53, MetaLeft: E | 0x5B, MetaRight: E | 0x5C,
    ContextMenu: E | 0x5D, PrintScreen: E | 0x37, Pause: 0xE145,
  };

  // The keys the magazine uses never reach the browser's own actions (find,
  // scrolling, leaving full screen, ...) while the screen has the focus.
  var magazineKeys = {
    F3: 1, F4: 1, ArrowUp: 1, ArrowDown: 1, ArrowLeft: 1, ArrowRight: 1, PageUp: 1,
    PageDown: 1, Home: 1, End: 1, Escape: 1, Enter: 1, NumpadEnter: 1,
    Numpad1: 1, Numpad2: 1, Numpad3: 1, Numpad4: 1, Numpad6: 1, Numpad7: 1, Numpad8: 1, Numpad9: 1,
  };

  var running = false;

  function wake() {
    if (Module.tvWaker) {
      try {
        Module.tvWaker();
      } catch (e) {
        // The program ending inside the wake-up ends as every other end does.
        if (!(e && e.name === 'ExitStatus')) throw e;
      }
    } else {
      Module.tvInputArrived = true;
    }
  }

  function onKey(event, down) {
    if (magazineKeys[event.code] || (event.ctrlKey && event.code === 'KeyC')) event.preventDefault();
    if (!running) return;
    var code = makeCodes[event.code];
    if (code === undefined) return;
    if (down && (event.code === 'Enter' || event.code === 'NumpadEnter')) {
      stats.lastEnterAt = performance.now();
      stats.firstFrameAfterEnterAt = -1;
    }
    if (event.getModifierState) {
      Module._TvWebLocks(event.getModifierState('CapsLock') ? 1 : 0,
                         event.getModifierState('NumLock') ? 1 : 0);
    }
    Module._TvWebKey(code, down ? 1 : 0, event.repeat ? 1 : 0);
    wake();
  }

  canvas.addEventListener('keydown', function (e) { onKey(e, true); });
  canvas.addEventListener('keyup', function (e) { onKey(e, false); });
  // Releases that happen elsewhere (another window, another tab) never come
  // here, so losing the focus lets go of every key.
  function releaseAll() {
    if (!running) return;
    Module._TvWebReleaseAll();
    wake();
  }
  canvas.addEventListener('blur', releaseAll);
  window.addEventListener('blur', releaseAll);
  document.addEventListener('visibilitychange', function () {
    if (document.hidden) releaseAll();
  });
  canvas.addEventListener('mousedown', function () { canvas.focus(); });

  // ---- What the program writes, and its end --------------------------------

  function writeOutput(text) {
    output.hidden = false;
    output.textContent += text.replace(/\r/g, '');
  }

  // Standard error explains a run-time error in plain words; it has a line
  // of its own, so that standard output stays exactly what the program wrote.
  function writeError(text) {
    var explained = document.getElementById('explained');
    explained.hidden = false;
    explained.textContent += text.replace(/\r/g, '');
  }

  function end(code) {
    if (stats.exitCode !== null) return;
    running = false;
    stats.exitCode = code;
    var text = code === 0 ? 'The magazine has ended.'
      : code === 255 ? 'The magazine was stopped (Ctrl-C).'
      : 'The magazine ended with an error (exit code ' + code + ').';
    document.getElementById('ended-text').textContent = text;
    ended.hidden = false;
    document.getElementById('again').focus();
  }

  document.getElementById('again').addEventListener('click', function () {
    location.reload();
  });

  // ---- The module ---------------------------------------------------------

  // Fetched while the program itself downloads and compiles.
  var issueData = fetch('tvn.dat').then(function (response) {
    if (!response.ok) throw new Error('HTTP ' + response.status);
    return response.arrayBuffer();
  }).then(function (data) {
    return new Uint8Array(data);
  }).catch(function () {
    return null;
  });

  var Module = window.Module = {
    canvas: canvas,
    tvFrame: showFrame,
    tvOutput: writeOutput,
    tvError: writeError,
    tvEnded: end,
    tvStats: stats,
    tvWaker: null,
    tvInputArrived: false,
    print: function (text) { writeOutput(text + '\n'); },
    printErr: function (text) { writeError(text + '\n'); },
    onExit: end,
    onAbort: function (what) {
      running = false;
      writeError('The magazine could not run in this browser: ' + what + '\n');
    },
    // The issue's data file lies beside the page and is put in the program's
    // current directory before it starts. Without it the program starts all
    // the same and reports the missing file as it would anywhere else.
    preRun: [function () {
      Module.addRunDependency('tvn.dat');
      issueData.then(function (data) {
        if (data) Module.FS.writeFile('/tvn.dat', data);
        else stats.dataMissing = true;
        Module.removeRunDependency('tvn.dat');
      });
    }],
    onRuntimeInitialized: function () {
      running = true;
      canvas.focus();
    },
  };
})();
