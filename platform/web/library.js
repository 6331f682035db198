// The procedures the web host (web.cpp) calls on the page's side.
//
// The page (web.js) gives the module its hooks: tvFrame(rows, firstRow,
// endRow) to show the pixel rows of a frame that changed, tvOutput(text) and
// tvError(text) for standard output and standard error, tvTitle(text) for
// the title of what is shown, tvHandedFileDone(problem) once a file the page
// handed over has been shown or refused, and tvEnded(code) for the end of
// the program. Key handlers call Module.tvWake() after handing a key to the
// program.
mergeInto(LibraryManager.library, {
  tv_web_now: function () {
    return performance.now();
  },

  tv_web_sleep__deps: ['$safeSetTimeout'],
  tv_web_sleep: function (until, wakeOnInput) {
    return Asyncify.handleSleep(function (wakeUp) {
      var done = false;
      var timer = null;
      function finish() {
        if (done) return;
        done = true;
        if (timer !== null) clearTimeout(timer);
        if (Module.tvWaker === finish) Module.tvWaker = null;
        wakeUp();
      }
      if (wakeOnInput) {
        if (Module.tvInputArrived) {
          Module.tvInputArrived = false;
          finish();
          return;
        }
        Module.tvWaker = finish;
      }
      // Timers may fire a little early (they count whole milliseconds); the
      // deadline is the page's clock, so an early one waits for the rest.
      function atDeadline() {
        timer = null;
        var left = until - performance.now();
        if (left > 0) {
          timer = safeSetTimeout(atDeadline, left);
          return;
        }
        finish();
      }
      if (until >= 0) {
        if (until - performance.now() <= 0 && !wakeOnInput) {
          finish();
          return;
        }
        atDeadline();
      }
    });
  },

  tv_web_show_frame: function (pixels, firstRow, endRow) {
    var stride = 720 * 4;
    if (Module.tvFrame) {
      Module.tvFrame(HEAPU8.subarray(pixels + firstRow * stride, pixels + endRow * stride), firstRow, endRow);
    }
  },

  tv_web_standard_output: function (text, length) {
    var s = '';
    for (var i = 0; i < length; ++i) s += String.fromCharCode(HEAPU8[text + i]);
    if (Module.tvOutput) Module.tvOutput(s);
  },

  tv_web_standard_error: function (text, length) {
    var s = '';
    for (var i = 0; i < length; ++i) s += String.fromCharCode(HEAPU8[text + i]);
    if (Module.tvError) Module.tvError(s);
  },

  // The title of what is shown (a picture file's SAUCE title), for the page
  // to show where it covers nothing of the screen.
  tv_web_title: function (text, length) {
    var s = new TextDecoder().decode(HEAPU8.subarray(text, text + length));
    if (Module.tvTitle) Module.tvTitle(s);
  },

  // The program is done with a file the page handed it: problem is "" when
  // it was shown, or the plain line that says why it could not be.
  tv_web_handed_file_done: function (text, length) {
    var s = new TextDecoder().decode(HEAPU8.subarray(text, text + length));
    if (Module.tvHandedFileDone) Module.tvHandedFileDone(s);
  },

  tv_web_ended: function (code) {
    if (Module.tvEnded) Module.tvEnded(code);
  },
});
