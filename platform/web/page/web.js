// The page around the magazine: the download and its progress, the screen's
// canvas and its size on the page, the keys, taps, drags and the wheel,
// files opened from outside, what the program writes, and its end. Failures
// go to tvFail (index.html).
'use strict';

(function () {
  var canvas = document.getElementById('screen');
  var context = canvas.getContext('2d', { alpha: false });
  var image = context.createImageData(canvas.width, canvas.height);
  var output = document.getElementById('output');
  var ended = document.getElementById('ended');
  var notice = document.getElementById('notice');
  var progress = document.getElementById('progress');
  var noKeys = document.getElementById('nokeys');
  var touchKeys = document.getElementById('touchkeys');
  var files = window.TvFiles;

  // What the page's tests and measurements read.
  var stats = {
    firstFrameAt: -1,   // performance.now() when the first frame was drawn
    framesDrawn: 0,     // frames put on the canvas
    lastFrameAt: -1,
    lastEnterAt: -1,    // the last Enter key going down
    firstFrameAfterEnterAt: -1,
    exitCode: null,
    dataMissing: false,
    bytesLoaded: 0,     // of the program and the issue, as they arrive
    bytesTotal: 0,
    startAgainPressed: 0,
  };

  var running = false;   // the program takes keys
  var stopped = false;   // it has ended or failed: nothing more goes in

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
    if (stats.firstFrameAt < 0) {
      stats.firstFrameAt = now;
      if (!window.tvFailed) notice.hidden = true;
    }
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

  // ---- The page's layout and the screen's size ----------------------------

  // A touch screen gets the keys that have no gesture as buttons.
  var touchScreen = navigator.maxTouchPoints > 0 ||
    (window.matchMedia && matchMedia('(any-pointer: coarse)').matches);

  function fullScreen() {
    return Boolean(document.fullscreenElement) ||
      (window.matchMedia && matchMedia('(display-mode: fullscreen)').matches) ||
      (window.innerWidth === screen.width && window.innerHeight === screen.height &&
       !touchScreen);
  }

  // The largest 4:3 size that fits, sharp pixels where that is a whole
  // multiple of 720 device pixels wide (1440x1080 on a 1920x1080 screen in
  // full screen), smooth in between.
  function fit() {
    var body = document.body;
    body.classList.toggle('touch', touchScreen);
    body.classList.toggle('portrait', window.innerHeight >= window.innerWidth);
    body.classList.toggle('landscape', window.innerHeight < window.innerWidth);
    body.classList.toggle('full', fullScreen());
    document.getElementById('keys').hidden = touchScreen;
    document.getElementById('touches').hidden = !touchScreen;
    touchKeys.hidden = !touchScreen;

    var stage = document.getElementById('stage');
    var ratio = window.devicePixelRatio || 1;
    var width = stage.clientWidth;
    // Upright on a phone, the width alone decides: the page scrolls no
    // further than the keys under the screen.
    var height = body.classList.contains('portrait') && touchScreen ? Infinity : stage.clientHeight;
    var cssWidth = Math.max(1, Math.min(width, height * 4 / 3));
    var steps = cssWidth * ratio / 720;
    var whole = Math.round(steps);
    var crisp = whole >= 1 && Math.abs(steps - whole) * 720 < 0.5;
    if (crisp) cssWidth = whole * 720 / ratio;
    canvas.classList.toggle('crisp', crisp);
    canvas.style.width = cssWidth + 'px';
    canvas.style.height = (cssWidth * 3 / 4) + 'px';
    document.getElementById('frame').style.setProperty('--cell-height', (cssWidth * 3 / 4 / 25) + 'px');
  }
  window.addEventListener('resize', fit);
  document.addEventListener('fullscreenchange', fit);
  fit();

  var fullScreenButton = document.getElementById('fullscreen');
  function toggleFullScreen() {
    if (document.fullscreenElement) {
      document.exitFullscreen().catch(function () {});
    } else if (document.fullscreenEnabled) {
      document.documentElement.requestFullscreen({ navigationUI: 'hide' }).then(function () {
        // Esc is the magazine's most used key; held, it still leaves full
        // screen, as the browser then says.
        if (navigator.keyboard && navigator.keyboard.lock) {
          navigator.keyboard.lock(['Escape']).catch(function () {});
        }
      }, function () {});
    }
  }
  fullScreenButton.hidden = !document.fullscreenEnabled;
  fullScreenButton.addEventListener('click', toggleFullScreen);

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
    Numpad0: 0x52, NumpadDecimal: 0x53, IntlBackslash: 0x56, F12: 0x58,
    NumpadEnter: E | 0x1C, ControlRight: E | 0x1D, NumpadDivide: E | 0x35, AltRight: E | 0x38,
    Home: E | 0x47, ArrowUp: E | 0x48, PageUp: E | 0x49, ArrowLeft: E | 0x4B,
    ArrowRight: E | 0x4D, End: E | 0x4F, ArrowDown: E | 0x50, PageDown: E | 0x51,
    Insert: E | 0x52, Delete: E | 0x53, MetaLeft: E | 0x5B, MetaRight: E | 0x5C,
    ContextMenu: E | 0x5D, PrintScreen: E | 0x37, Pause: 0xE145,
  };

  // The keys the magazine uses never reach the browser's own actions (find,
  // scrolling, ...) while the page has the keys. F11 is the page's: full
  // screen.
  var magazineKeys = {
    F3: 1, F4: 1, ArrowUp: 1, ArrowDown: 1, ArrowLeft: 1, ArrowRight: 1, PageUp: 1,
    PageDown: 1, Home: 1, End: 1, Escape: 1, Enter: 1, NumpadEnter: 1, Space: 1,
    Numpad1: 1, Numpad2: 1, Numpad3: 1, Numpad4: 1, Numpad6: 1, Numpad7: 1, Numpad8: 1, Numpad9: 1,
  };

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

  // What arrives while the program is still loading waits for it: keys
  // (their presses and releases, not the autorepeat) and taps, in order.
  var early = [];
  var EarlyLimit = 32;

  function sendKey(code, down, repeat) {
    if (stopped) return;
    if (!running) {
      if (!repeat && early.length < EarlyLimit) early.push(['key', code, down]);
      return;
    }
    Module._TvWebKey(code, down ? 1 : 0, repeat ? 1 : 0);
    wake();
  }

  function sendPoint(column, row) {
    if (stopped) return;
    if (!running) {
      if (early.length < EarlyLimit) early.push(['point', column, row]);
      return;
    }
    Module._TvWebPoint(column, row);
    wake();
  }

  function replayEarly() {
    var waiting = early;
    early = [];
    for (var i = 0; i < waiting.length; ++i) {
      var e = waiting[i];
      if (e[0] === 'key') sendKey(e[1], e[2], false);
      else sendPoint(e[1], e[2]);
    }
  }

  // A form control with the focus keeps its keys (a button takes Enter,
  // a field its text); everywhere else on the page they are the magazine's.
  function isFormControl(element) {
    return Boolean(element) && (element.isContentEditable ||
      /^(INPUT|TEXTAREA|SELECT|BUTTON)$/.test(element.tagName));
  }

  function pageHasKeys() {
    return document.hasFocus() && !isFormControl(document.activeElement);
  }

  function showKeysCue() {
    noKeys.hidden = stopped || pageHasKeys();
  }

  // The keys down now (KeyboardEvent.code), and those that were down when
  // the magazine ended: none of those presses "Start again".
  var keysDown = {};
  var downAtEnd = {};

  function onKey(event, down) {
    var code = event.code;
    if (down) keysDown[code] = true;
    else {
      delete keysDown[code];
      delete downAtEnd[code];
    }
    if (isFormControl(event.target)) return;
    if (stats.exitCode !== null || (window.tvFailed && window.tvFailed.again)) {
      if (down && (code === 'Enter' || code === 'NumpadEnter' || code === 'Space')) {
        event.preventDefault();
        if (!event.repeat && !downAtEnd[code]) startAgain();
      }
      return;
    }
    if (code === 'F11' && down && document.fullscreenEnabled) {
      event.preventDefault();
      if (!event.repeat) toggleFullScreen();
      return;
    }
    if (magazineKeys[code] || (event.ctrlKey && code === 'KeyC')) event.preventDefault();
    var make = makeCodes[code];
    if (make === undefined) return;
    if (down && (code === 'Enter' || code === 'NumpadEnter')) {
      stats.lastEnterAt = performance.now();
      stats.firstFrameAfterEnterAt = -1;
    }
    if (running && event.getModifierState) {
      Module._TvWebLocks(event.getModifierState('CapsLock') ? 1 : 0,
                         event.getModifierState('NumLock') ? 1 : 0);
    }
    sendKey(make, down, event.repeat);
  }

  document.addEventListener('keydown', function (e) { onKey(e, true); });
  document.addEventListener('keyup', function (e) { onKey(e, false); });

  // Releases that happen elsewhere (another window, another tab) never come
  // here, so losing the keys lets go of every key.
  function releaseAll() {
    keysDown = {};
    if (running) {
      Module._TvWebReleaseAll();
      wake();
    }
    showKeysCue();
  }
  window.addEventListener('blur', releaseAll);
  window.addEventListener('focus', showKeysCue);
  document.addEventListener('focusin', function () {
    if (isFormControl(document.activeElement)) releaseAll();
    showKeysCue();
  });
  document.addEventListener('focusout', function () { setTimeout(showKeysCue, 0); });
  document.addEventListener('visibilitychange', function () {
    if (document.hidden) releaseAll();
  });
  // One click or tap anywhere that is not itself a control gives the keys
  // back; the page's own buttons never take them.
  document.addEventListener('pointerdown', function (event) {
    var target = event.target;
    if (target.closest && target.closest('button')) {
      event.preventDefault();
    } else if (isFormControl(document.activeElement) && !isFormControl(target)) {
      document.activeElement.blur();
    }
    setTimeout(showKeysCue, 0);
  }, true);
  document.addEventListener('mousedown', function (event) {
    if (event.target.closest && event.target.closest('button')) event.preventDefault();
  }, true);

  // ---- Taps, clicks, drags and the wheel on the screen ----------------------

  function cellAt(clientX, clientY) {
    var box = canvas.getBoundingClientRect();
    var column = Math.floor((clientX - box.left) / box.width * 80) + 1;
    var row = Math.floor((clientY - box.top) / box.height * 25) + 1;
    return { column: Math.min(80, Math.max(1, column)), row: Math.min(25, Math.max(1, row)) };
  }

  function rowHeight() {
    return canvas.getBoundingClientRect().height / 25;
  }

  // Line steps owed to the program (positive: down), paid as Down and Up
  // presses no faster than it takes them, so the screen follows the finger
  // and nothing piles up behind it.
  var stepsOwed = 0;
  var StepsOwedLimit = 100;
  var stepping = false;
  var flick = null;   // { velocity: rows per ms, at: ms }

  function oweSteps(rows) {
    if (!running) return;  // a drag during loading means nothing yet
    // Turning back starts afresh: the part of a line owed the other way goes.
    if (rows * stepsOwed < 0) stepsOwed = 0;
    stepsOwed = Math.max(-StepsOwedLimit, Math.min(StepsOwedLimit, stepsOwed + rows));
    if (!stepping) {
      stepping = true;
      requestAnimationFrame(payStepsEachFrame);
    }
  }

  function payStepsEachFrame(now) {
    if (flick) {
      var elapsed = Math.min(50, now - flick.at);
      flick.at = now;
      stepsOwed = Math.max(-StepsOwedLimit, Math.min(StepsOwedLimit, stepsOwed + flick.velocity * elapsed));
      // As a phone's list slows after a flick: a third of a second's decay.
      flick.velocity *= Math.exp(-elapsed / 325);
      if (Math.abs(flick.velocity) < 0.003) flick = null;
    }
    while (running && Math.abs(stepsOwed) >= 1 && Module._TvWebKeysWaiting() <= 1) {
      var code = stepsOwed > 0 ? makeCodes.ArrowDown : makeCodes.ArrowUp;
      stepsOwed -= stepsOwed > 0 ? 1 : -1;
      Module._TvWebKey(code, 1, 0);
      Module._TvWebKey(code, 0, 0);
      wake();
    }
    if (running && (flick || Math.abs(stepsOwed) >= 1)) {
      requestAnimationFrame(payStepsEachFrame);
    } else {
      // A part of a line stays owed: the finger's next move may complete it.
      stepping = false;
    }
  }

  var TapSlop = 10;        // CSS px a tap may wander
  var TapLongest = 700;    // ms
  var pointer = null;

  canvas.addEventListener('pointerdown', function (event) {
    if (!event.isPrimary || (event.pointerType === 'mouse' && event.button !== 0)) return;
    event.preventDefault();
    flick = null;
    stepsOwed = 0;
    try {
      canvas.setPointerCapture(event.pointerId);
    } catch (e) {
      // a pointer the browser no longer knows
    }
    pointer = {
      id: event.pointerId, type: event.pointerType, x: event.clientX, y: event.clientY,
      at: event.timeStamp, lastY: event.clientY, dragging: false,
      samples: [{ y: event.clientY, at: event.timeStamp }],
    };
  });

  canvas.addEventListener('pointermove', function (event) {
    if (!pointer || event.pointerId !== pointer.id) return;
    event.preventDefault();
    if (!pointer.dragging &&
        Math.hypot(event.clientX - pointer.x, event.clientY - pointer.y) > TapSlop) {
      pointer.dragging = true;
    }
    if (!pointer.dragging) return;
    // The finger carries the text: moved up by a row, one line further on.
    oweSteps((pointer.lastY - event.clientY) / rowHeight());
    pointer.lastY = event.clientY;
    pointer.samples.push({ y: event.clientY, at: event.timeStamp });
    while (pointer.samples.length > 2 && event.timeStamp - pointer.samples[0].at > 100) pointer.samples.shift();
  });

  function pointerEnded(event, cancelled) {
    if (!pointer || event.pointerId !== pointer.id) return;
    var p = pointer;
    pointer = null;
    if (cancelled) return;
    if (!p.dragging) {
      if (event.timeStamp - p.at <= TapLongest) {
        var cell = cellAt(p.x, p.y);
        sendPoint(cell.column, cell.row);
      }
      return;
    }
    if (p.type === 'mouse') return;
    var first = p.samples[0];
    var span = event.timeStamp - first.at;
    if (span <= 0 || event.timeStamp - p.samples[p.samples.length - 1].at > 80) return;
    var velocity = (first.y - event.clientY) / rowHeight() / span;
    if (Math.abs(velocity) < 0.01) return;
    flick = { velocity: Math.max(-0.3, Math.min(0.3, velocity)), at: performance.now() };
    oweSteps(0);
  }
  canvas.addEventListener('pointerup', function (e) { pointerEnded(e, false); });
  canvas.addEventListener('pointercancel', function (e) { pointerEnded(e, true); });
  // No page scroll, zoom or text selection while a finger is on the screen.
  canvas.addEventListener('touchmove', function (e) { e.preventDefault(); }, { passive: false });
  // A browser moves a finger's tap to the nearest thing that takes clicks
  // when the spot under it takes none; listening for them, the screen keeps
  // its own taps, even on its edge rows beside the page's buttons (they come
  // in as pointer events above).
  canvas.addEventListener('click', function () {});
  canvas.addEventListener('contextmenu', function (e) {
    if (pointer && pointer.type !== 'mouse') e.preventDefault();
  });

  canvas.addEventListener('wheel', function (event) {
    event.preventDefault();
    var rows = event.deltaY;
    if (event.deltaMode === 0) rows /= rowHeight();       // pixels
    else if (event.deltaMode === 2) rows *= 25;           // pages
    oweSteps(rows);
  }, { passive: false });

  // ---- The keys without a gesture, as buttons -------------------------------

  // Held, PgUp and PgDn repeat as a keyboard's would; the others act once.
  var RepeatingButtons = { PageUp: 1, PageDown: 1 };

  function pressButton(button, down) {
    var code = button.getAttribute('data-code');
    if (down === button.classList.contains('down')) return;
    button.classList.toggle('down', down);
    clearTimeout(button.repeatTimer);
    sendKey(makeCodes[code], down, false);
    if (down && RepeatingButtons[code]) {
      var repeat = function () {
        sendKey(makeCodes[code], true, true);
        button.repeatTimer = setTimeout(repeat, 33);
      };
      button.repeatTimer = setTimeout(repeat, 500);
    }
  }

  Array.prototype.forEach.call(touchKeys.querySelectorAll('button'), function (button) {
    button.addEventListener('pointerdown', function (event) {
      event.preventDefault();
      try {
        button.setPointerCapture(event.pointerId);
      } catch (e) {
        // as above
      }
      pressButton(button, true);
    });
    ['pointerup', 'pointercancel', 'lostpointercapture'].forEach(function (type) {
      button.addEventListener(type, function () { pressButton(button, false); });
    });
    // Activated from the keyboard (Tab to it, then Enter or Space).
    button.addEventListener('click', function (event) {
      if (event.detail !== 0) return;
      pressButton(button, true);
      pressButton(button, false);
    });
  });

  // ---- What the program writes, and its end --------------------------------

  function writeOutput(text) {
    output.hidden = false;
    output.textContent += text.replace(/\r/g, '');
  }

  // Standard error explains a run-time error in plain words; it has a line
  // of its own, so that standard output stays exactly what the program wrote.
  // Its advice is for a terminal; without tvn.dat the page knows better.
  function writeError(text) {
    var explained = document.getElementById('explained');
    explained.hidden = false;
    if (stats.dataMissing) {
      explained.textContent = 'The web server has no tvn.dat, which holds the issue\'s articles ' +
        'and pictures, so there is nothing to open.\n';
      return;
    }
    explained.textContent += text.replace(/\r/g, '');
  }

  function stop() {
    // A key still down (the Enter on Exit, held) must not go on to press
    // "Start again": only a fresh press does.
    if (!stopped) downAtEnd = Object.assign({}, keysDown);
    running = false;
    stopped = true;
    flick = null;
    stepsOwed = 0;
    noKeys.hidden = true;
    // Nothing more can be opened.
    var open = document.getElementById('open-file');
    if (open) open.disabled = true;
  }
  window.tvStopped = stop;

  function end(code) {
    if (stats.exitCode !== null) return;
    stop();
    stats.exitCode = code;
    var text = code === 0 ? 'The magazine has ended.'
      : code === 255 ? 'The magazine was stopped (Ctrl-C).'
      : 'The magazine ended with an error (exit code ' + code + ').';
    document.getElementById('ended-text').textContent = text;
    ended.hidden = false;
  }

  // ---- Files from outside: the "Open an ANSI file" control and drops --------

  // The viewer's own limit: larger files are told at once, not read.
  var PictureFileLimit = 16 * 1024 * 1024;
  var HandedFolder = '/handed/';
  var handedCount = 0;
  var earlyFiles = [];
  var fileNotice = document.getElementById('filenotice');
  var dropCue = document.getElementById('dropcue');
  var fileInput = document.getElementById('file-input');
  var openButton = document.getElementById('open-file');
  var noticeTimer = null;

  // One line about a file, over the bottom of the screen, until the next
  // key or tap, or a while.
  function tellAboutFile(text) {
    fileNotice.textContent = text;
    fileNotice.hidden = false;
    clearTimeout(noticeTimer);
    noticeTimer = setTimeout(hideFileNotice, 12000);
  }

  function hideFileNotice() {
    clearTimeout(noticeTimer);
    fileNotice.hidden = true;
  }

  // The file's own name, as text only: it never names anything in the
  // program's file system. Controls (and the marks that turn text around)
  // become '?', and a very long name is cut.
  function shownName(file) {
    var name = String(file.name || '').replace(/[\u0000-\u001f\u007f-\u009f\u200e\u200f\u202a-\u202e\u2066-\u2069]/g, '?');
    if (name === '') name = 'the file';
    return name.length > 100 ? name.slice(0, 99) + '\u2026' : name;
  }

  // Why a file cannot be handed over before it is read; '' when it can.
  function fileProblem(file, name) {
    if (file.size === 0) return name + ': empty; there is nothing in it to show';
    if (file.size > PictureFileLimit) {
      return name + ': larger than 16 MB; no picture the viewer can show is that large';
    }
    return '';
  }

  // Reads the file and hands it to the program; resolves when that is done
  // (or said why not), so that files go in the order they were given.
  function handOver(file) {
    var name = shownName(file);
    var problem = fileProblem(file, name);
    if (problem) {
      tellAboutFile(problem);
      return Promise.resolve();
    }
    return file.arrayBuffer().then(function (data) {
      if (stopped) return;
      var path = HandedFolder + (++handedCount);
      if (!Module.FS.analyzePath(HandedFolder).exists) Module.FS.mkdir(HandedFolder);
      Module.FS.writeFile(path, new Uint8Array(data));
      var taken = withText([path, name], function (texts) {
        return Module._TvWebOpenFile(texts[0], texts[1]);
      });
      if (taken < 0) {
        Module.FS.unlink(path);
        tellAboutFile(name + ': not opened; too many files are waiting for the viewer');
        return;
      }
      if (taken === 0) tellAboutFile(name + ' opens when the picture on the screen is closed (Esc).');
      else hideFileNotice();
      wake();
    }, function () {
      tellAboutFile(name + ': the browser could not read it');
    });
  }

  // Calls use(addresses) with the texts in the program's memory as UTF-8,
  // freed afterwards. Not on the program's stack: the program may be asleep
  // with its own there.
  function withText(texts, use) {
    var addresses = texts.map(function (text) {
      var size = Module.lengthBytesUTF8(text) + 1;
      var at = Module._malloc(size);
      Module.stringToUTF8(text, at, size);
      return at;
    });
    try {
      return use(addresses);
    } finally {
      addresses.forEach(function (at) { Module._free(at); });
    }
  }

  var handing = Promise.resolve();
  function openFiles(files) {
    if (stopped) return;
    files = Array.prototype.slice.call(files);
    if (!running) {
      earlyFiles = earlyFiles.concat(files);
      return;
    }
    files.forEach(function (file) {
      handing = handing.then(function () { return handOver(file); }).catch(failWith);
    });
  }

  openButton.addEventListener('click', function () {
    fileInput.value = '';
    fileInput.click();
  });
  fileInput.addEventListener('change', function () {
    openFiles(fileInput.files);
    fileInput.value = '';
    // Chosen from the keyboard: the keys go back to the magazine, for the
    // viewer.
    if (document.activeElement === openButton) openButton.blur();
    showKeysCue();
  });

  function carriesFiles(event) {
    var types = event.dataTransfer && event.dataTransfer.types;
    return Boolean(types) && Array.prototype.indexOf.call(types, 'Files') >= 0;
  }

  function showDropCue(shown) {
    document.body.classList.toggle('dropping', shown);
    dropCue.hidden = !shown;
  }

  ['dragenter', 'dragover'].forEach(function (type) {
    document.addEventListener(type, function (event) {
      if (!carriesFiles(event)) return;
      // Never the browser's own way with a dropped file (leaving the page
      // to show it).
      event.preventDefault();
      event.dataTransfer.dropEffect = stopped ? 'none' : 'copy';
      showDropCue(!stopped);
    });
  });
  document.addEventListener('dragleave', function (event) {
    if (!event.relatedTarget) showDropCue(false);
  });
  document.addEventListener('drop', function (event) {
    if (!carriesFiles(event)) return;
    event.preventDefault();
    showDropCue(false);
    var items = event.dataTransfer.items;
    var files = [];
    var list = event.dataTransfer.files;
    for (var i = 0; i < list.length; ++i) {
      var entry = items && items[i] && items[i].webkitGetAsEntry ? items[i].webkitGetAsEntry() : null;
      if (entry && entry.isDirectory) {
        tellAboutFile(shownName(list[i]) + ': is a folder, not a file');
        continue;
      }
      files.push(list[i]);
    }
    openFiles(files);
  });

  document.addEventListener('keydown', function () {
    if (!fileNotice.hidden) hideFileNotice();
  });
  document.addEventListener('pointerdown', function (event) {
    if (!fileNotice.hidden && event.target !== openButton) hideFileNotice();
  });

  function startAgain() {
    ++stats.startAgainPressed;
    location.reload();
  }
  Array.prototype.forEach.call(document.querySelectorAll('.again'), function (button) {
    button.addEventListener('click', startAgain);
  });
  noKeys.addEventListener('click', showKeysCue);

  if (window.tvFailed) {
    stop();
    return;
  }

  // ---- The download, with its progress ---------------------------------------

  var loaded = {};
  stats.bytesTotal = files['tessavine.js'].size + files['tessavine.wasm'].size + files['tvn.dat'].size;

  function showProgress() {
    var done = 0;
    for (var name in loaded) done += loaded[name];
    stats.bytesLoaded = done;
    var cells = 30;
    var filled = Math.min(cells, Math.floor(done / stats.bytesTotal * cells));
    progress.textContent = '\u2588'.repeat(filled) + '\u2591'.repeat(cells - filled) + '\n' +
      done.toLocaleString('en') + ' of ' + stats.bytesTotal.toLocaleString('en') + ' bytes';
  }
  showProgress();

  // Fetches one of the page's files, counting its bytes as they arrive.
  // Resolves to a Uint8Array, or to null for a file the server does not
  // have when `optional`; any other failure is a sentence for the reader.
  function download(logical, optional) {
    var name = files[logical].name;
    return fetch(name).catch(function () {
      throw new Sentence('The connection to the web server broke while the magazine was ' +
                         'loading (' + name + ').', true);
    }).then(function (response) {
      if (response.status === 404 || response.status === 410) {
        if (optional) return null;
        throw new Sentence('The web server is missing a part of the magazine (' + name +
                           '), so it cannot start.', true);
      }
      if (!response.ok) {
        throw new Sentence('The web server would not send a part of the magazine (' + name +
                           ': ' + response.status + ' ' + response.statusText + ').', true);
      }
      return readCounting(response, logical);
    });
  }

  function readCounting(response, logical) {
    loaded[logical] = 0;
    if (!response.body || !response.body.getReader) {
      return response.arrayBuffer().then(function (data) {
        loaded[logical] = data.byteLength;
        showProgress();
        return new Uint8Array(data);
      });
    }
    var reader = response.body.getReader();
    var chunks = [];
    var length = 0;
    function next() {
      return reader.read().then(function (step) {
        if (step.done) {
          var all = new Uint8Array(length);
          var at = 0;
          for (var i = 0; i < chunks.length; ++i) {
            all.set(chunks[i], at);
            at += chunks[i].length;
          }
          return all;
        }
        chunks.push(step.value);
        length += step.value.length;
        loaded[logical] = length;
        showProgress();
        return next();
      }, function () {
        throw new Sentence('The connection to the web server broke while the magazine was ' +
                           'loading (' + files[logical].name + ').', true);
      });
    }
    return next();
  }

  function Sentence(text, again) {
    this.text = text;
    this.again = again;
  }

  function failWith(e) {
    if (e instanceof Sentence) {
      window.tvFail(e.text, e.again);
    } else {
      console.error(e);
      window.tvFail('Something went wrong inside the magazine, and it has stopped.', true);
    }
  }

  if (typeof WebAssembly !== 'object') {
    window.tvFail('This browser cannot run WebAssembly, which the magazine is made of.', false);
    return;
  }

  var program = download('tessavine.wasm', false);
  var issueData = download('tvn.dat', true);
  var script = download('tessavine.js', false);
  // Whichever fails first says so; the others are then quiet.
  program.catch(failWith);
  issueData.catch(failWith);

  var Module = window.Module = {
    canvas: canvas,
    tvFrame: showFrame,
    tvOutput: writeOutput,
    tvError: writeError,
    tvEnded: end,
    // What is shown (the magazine, a picture's own title) names the tab and
    // heads the page, above the screen.
    tvHandedFileDone: function (problem) {
      if (problem) tellAboutFile(problem);
    },
    tvTitle: function (text) {
      document.title = text;
      document.querySelector('h1').textContent = text;
      // A long title may take another line above the screen.
      fit();
    },
    tvStats: stats,
    tvWaker: null,
    tvInputArrived: false,
    // What the runtime itself prints is for developers, in the console.
    print: function (text) { console.log(text); },
    printErr: function (text) { console.warn(text); },
    onExit: end,
    onAbort: function () {
      window.tvFail('Something went wrong inside the magazine, and it has stopped.', true);
    },
    locateFile: function (name) {
      return files[name] ? files[name].name : name;
    },
    // Compiled from the bytes already counted, so the server's content type
    // for wasm does not matter and nothing is fetched twice.
    instantiateWasm: function (imports, receive) {
      program.then(function (bytes) {
        return WebAssembly.instantiate(bytes, imports).catch(function (e) {
          console.error(e);
          throw new Sentence('This browser refused the magazine\'s program (' +
                             files['tessavine.wasm'].name + '), so it cannot run here.', true);
        });
      }).then(function (result) {
        receive(result.instance, result.module);
      }).catch(failWith);
      return {};
    },
    // The issue's data file is put in the program's current directory
    // before it starts. Without it the program starts all the same and
    // reports the missing file as it would anywhere else.
    preRun: [function () {
      Module.addRunDependency('tvn.dat');
      issueData.then(function (data) {
        if (data) Module.FS.writeFile('/tvn.dat', data);
        else stats.dataMissing = true;
        Module.removeRunDependency('tvn.dat');
      }, function (e) {
        failWith(e);
      });
    }],
    onRuntimeInitialized: function () {
      if (stopped) return;
      running = true;
      showKeysCue();
      // main() opens the screen and waits for its first key before this
      // returns to the page; what came early goes in after that.
      setTimeout(function () {
        replayEarly();
        var files = earlyFiles;
        earlyFiles = [];
        openFiles(files);
      }, 0);
    },
  };

  script.then(function (bytes) {
    var element = document.createElement('script');
    element.src = URL.createObjectURL(new Blob([bytes], { type: 'text/javascript' }));
    document.body.appendChild(element);
  }).catch(failWith);
})();
