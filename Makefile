# The two commands a reader needs are `make run` and `make test`.
# `make run` installs and builds only what the magazine needs (a compiler,
# CMake, make, the terminfo library; the program and tvn.dat); the tests'
# tools come with `make test` and `make bench`. `make install` and `make deb`
# install the magazine as a program.
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
CMAKE_FLAGS ?=
BUILD := build
ASAN_BUILD := build-asan
FUZZ_BUILD := build-fuzz
FUZZ_SECONDS ?= 30
# The tests and benchmarks cover the window edition and the pixel screen, so
# they insist on its packages rather than leave it out where one is missing.
PIXEL_FLAGS := -DTV_WINDOW=ON -DTV_PNG=ON
# make bench builds in a tree of its own, optimised, so build/ stays as it was.
BENCH_BUILD := build-bench
# make install: the installed program is built in a tree of its own (it finds
# its issue where it is installed); PREFIX and DESTDIR as usual.
PREFIX ?= /usr/local
DESTDIR ?=
INSTALL_BUILD := build-install
# What make install puts under PREFIX, for make uninstall.
INSTALLED_FILES := bin/tessavine bin/tessavine-vga share/tessavine/tvn.dat \
	share/man/man1/tessavine.1.gz share/man/man1/tessavine.1 \
	share/man/man1/tessavine-vga.1.gz share/man/man1/tessavine-vga.1 \
	share/applications/tessavine.desktop \
	$(foreach s,48 128 256,share/icons/hicolor/$(s)x$(s)/apps/tessavine.png)
# make deb: the package is made from an installation into this tree, and
# written into DEB_OUT.
DEB_BUILD := build-deb
DEB_OUT ?= $(CURDIR)
# make fuzz-long: seconds per target, and workers (all cores by default).
FUZZ_LONG_SECONDS ?= 600
FUZZ_WORKERS ?= $(shell nproc 2>/dev/null || echo 2)
# The web edition: emscripten's build tree, and the static folder it makes.
WEB_BUILD := build-wasm
WEB_OUT := build-web
PORT ?= 8080
# Debian's emscripten 3.1 runs its optimiser on the system's node, which
# finds acorn only among Debian's node modules.
EM_ENV := NODE_PATH=/usr/share/nodejs

.PHONY: all build run window screenshots test unit-test asan-test fuzz-test fuzz-long bench fuzz \
	deps deps-run deps-fuzz deps-web deps-window deps-screenshots deps-deb configure-tests web \
	serve web-test web-bench web-screenshot install uninstall deb icons format clean

all: build

deps-run:
	@scripts/install-deps run

deps:
	@scripts/install-deps test

deps-fuzz:
	@scripts/install-deps fuzz

deps-web:
	@scripts/install-deps web

deps-window:
	@scripts/install-deps window

deps-screenshots:
	@scripts/install-deps screenshots

deps-deb:
	@scripts/install-deps deb

# Configured once; the cache keeps whatever make test chose since.
$(BUILD)/CMakeCache.txt: | deps-run
	cmake -S . -B $(BUILD) $(CMAKE_FLAGS)

build: deps-run $(BUILD)/CMakeCache.txt
	cmake --build $(BUILD) -j $(JOBS) --target tessavine tvn_dat

run: build
	cd issue && ../$(BUILD)/tessavine

# The window edition: SDL2 and the console font, on top of what make run needs.
window: deps-window
	cmake -S . -B $(BUILD) -DTV_WINDOW=ON $(CMAKE_FLAGS)
	cmake --build $(BUILD) -j $(JOBS) --target tessavine-vga tvn_dat
	cd issue && ../$(BUILD)/tessavine-vga

# The README's screenshots, drawn by the pixel screen from the magazine run
# on the scripted host over a copy of the issue (so issue/ gets no DaANSI).
screenshots: deps-screenshots
	cmake -S . -B $(BUILD) -DTV_PNG=ON $(CMAKE_FLAGS)
	cmake --build $(BUILD) -j $(JOBS) --target tvnshots tvn_dat
	mkdir -p docs
	@d=$$(mktemp -d) && cp issue/tvn.dat "$$d/" && \
	  (cd "$$d" && "$(CURDIR)/$(BUILD)/tools/pixels/tvnshots" "$(CURDIR)/docs"); \
	  status=$$?; rm -rf "$$d"; exit $$status

# Lays out every C++ file of the tree as .clang-format says; make test
# checks that nothing was left otherwise.
format: deps
	git ls-files -- '*.cpp' '*.h' | xargs clang-format-14 -i --style=file

# The fuzzers run first so that the test runner's summary closes the output.
# The install tests (make run alone, make install, make deb) build programs
# of their own, so they run once, with the unit tests, not again under the
# sanitizers.
test: deps fuzz-test unit-test asan-test web-test

configure-tests: deps
	cmake -S . -B $(BUILD) -DTV_TESTS=ON $(PIXEL_FLAGS) $(CMAKE_FLAGS)

unit-test: configure-tests
	cmake --build $(BUILD) -j $(JOBS)
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

asan-test: deps
	cmake -S . -B $(ASAN_BUILD) -DTV_SANITIZE=ON -DTV_TESTS=ON $(PIXEL_FLAGS) $(CMAKE_FLAGS)
	cmake --build $(ASAN_BUILD) -j $(JOBS)
	cd $(ASAN_BUILD) && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
	  ctest --output-on-failure -j $(JOBS) -LE install

# The web edition: build-web/ is a static folder for any web server. Its
# build-time tools (the backdrop converter) come from the native build.
web: deps-web build
	$(EM_ENV) emcmake cmake -S . -B $(WEB_BUILD) -DCMAKE_BUILD_TYPE=Release \
	  -DTV_NATIVE_BUILD=$(CURDIR)/$(BUILD) -DTV_WEB_OUTPUT=$(CURDIR)/$(WEB_OUT) $(CMAKE_FLAGS)
	$(EM_ENV) cmake --build $(WEB_BUILD) -j $(JOBS)

# For a reader: the web edition on http://127.0.0.1:$(PORT)/.
serve: web
	scripts/serve-web $(WEB_OUT) $(PORT)

# The browser tests' node packages, exactly as the lock file has them.
tests/web/node_modules/.installed: tests/web/package.json tests/web/package-lock.json | deps
	cd tests/web && npm ci --no-audit --no-fund
	touch $@

# The browser tests compare the page with frames the magazine shows natively
# (tvwebframe, a test helper of the native build). One file at a time: each
# runs its own chromium, and some measure time (keys held at 70 steps a
# second, processor time while idle).
web-test: web configure-tests tests/web/node_modules/.installed
	cmake --build $(BUILD) -j $(JOBS) --target tvwebframe
	node --test --test-concurrency=1 tests/web/

# The README's picture of the page, taken by the browser tests.
web-screenshot: web configure-tests tests/web/node_modules/.installed
	cmake --build $(BUILD) -j $(JOBS) --target tvwebframe
	TV_SCREENSHOTS=$(CURDIR)/docs node --test --test-name-pattern=screenshot tests/web/web.test.js

web-bench: web configure-tests tests/web/node_modules/.installed
	cmake --build $(BUILD) -j $(JOBS) --target tvwebframe
	TV_NATIVE_BUILD=$(CURDIR)/$(BUILD) node tests/web/figures.js

fuzz: deps-fuzz
	cmake -S . -B $(FUZZ_BUILD) -DTV_FUZZ=ON -DTV_TESTS=OFF -DCMAKE_CXX_COMPILER=clang++ $(CMAKE_FLAGS)
	cmake --build $(FUZZ_BUILD) -j $(JOBS) --target fuzzers

# New inputs go to a corpus in the build tree; the committed seeds are only read.
fuzz-test: fuzz
	@set -e; for f in $(FUZZ_BUILD)/fuzz/fuzz_*; do \
	  [ -f "$$f" ] && [ -x "$$f" ] || continue; \
	  name=$$(basename $$f); mkdir -p $(FUZZ_BUILD)/corpus/$$name; \
	  log=$(FUZZ_BUILD)/$$name.log; \
	  if "$$f" -max_total_time=$(FUZZ_SECONDS) -print_final_stats=1 \
	       $(FUZZ_BUILD)/corpus/$$name fuzz/corpus/$$name > $$log 2>&1; then \
	    echo "$$name: $$(grep -m1 -o 'stat::number_of_executed_units: *[0-9]*' $$log | grep -o '[0-9]*$$') runs in $(FUZZ_SECONDS) s, nothing found"; \
	  else \
	    tail -n 60 $$log; echo "$$name: FAILED (whole log: $$log)"; exit 1; \
	  fi; \
	done

# Each target for FUZZ_LONG_SECONDS on FUZZ_WORKERS processes (libFuzzer's
# fork mode, which carries on past a finding); one line each: executions and
# findings, the saved inputs under $(FUZZ_BUILD)/findings/.
fuzz-long: fuzz
	@for f in $(FUZZ_BUILD)/fuzz/fuzz_*; do \
	  [ -f "$$f" ] && [ -x "$$f" ] || continue; \
	  name=$$(basename $$f); mkdir -p $(FUZZ_BUILD)/corpus/$$name $(FUZZ_BUILD)/findings/$$name; \
	  log=$(FUZZ_BUILD)/$$name.long.log; \
	  "$$f" -fork=$(FUZZ_WORKERS) -ignore_crashes=1 -ignore_timeouts=1 -ignore_ooms=1 \
	    -max_total_time=$(FUZZ_LONG_SECONDS) -artifact_prefix=$(FUZZ_BUILD)/findings/$$name/ \
	    $(FUZZ_BUILD)/corpus/$$name fuzz/corpus/$$name > $$log 2>&1; \
	  last=$$(grep -E '^#[0-9]+:' $$log | tail -n 1); \
	  runs=$$(echo "$$last" | sed -E 's/^#([0-9]+):.*/\1/'); \
	  cov=$$(echo "$$last" | sed -nE 's/.* cov: ([0-9]+).*/\1/p'); \
	  found=$$(echo "$$last" | sed -nE 's/.*oom\/timeout\/crash: ([0-9]+\/[0-9]+\/[0-9]+).*/\1/p'); \
	  echo "$$name: $${runs:-?} runs in $(FUZZ_LONG_SECONDS) s on $(FUZZ_WORKERS) workers, coverage $${cov:-?}, oom/timeout/crash $${found:-?} (log: $$log)"; \
	done

bench: deps
	cmake -S . -B $(BENCH_BUILD) -DCMAKE_BUILD_TYPE=Release -DTV_TESTS=ON $(PIXEL_FLAGS) $(CMAKE_FLAGS)
	cmake --build $(BENCH_BUILD) -j $(JOBS)
	@for b in $(BENCH_BUILD)/bench/bench_*; do [ -x "$$b" ] && "$$b"; done; true
	@$(MAKE) --no-print-directory web-bench BUILD=$(BENCH_BUILD)

# The installed program, its issue, the manual page and, with the window
# edition, its desktop entry and icons.
install: deps-run
	cmake -S . -B $(INSTALL_BUILD) -DCMAKE_BUILD_TYPE=Release -DTV_INSTALLED=ON -DTV_TESTS=OFF \
	  -DTV_PNG=OFF -DCMAKE_INSTALL_PREFIX=$(PREFIX) $(CMAKE_FLAGS)
	cmake --build $(INSTALL_BUILD) -j $(JOBS)
	DESTDIR="$(DESTDIR)" cmake --install $(INSTALL_BUILD)

uninstall:
	@for f in $(INSTALLED_FILES); do \
	  p="$(DESTDIR)$(PREFIX)/$$f"; \
	  if [ -e "$$p" ] || [ -L "$$p" ]; then echo "Removing: $$p"; rm -f "$$p"; fi; \
	done
	@rmdir "$(DESTDIR)$(PREFIX)/share/tessavine" 2>/dev/null || true

# A Debian package of the installed program, into the top folder.
deb: deps-deb
	DEB_OUT="$(DEB_OUT)" scripts/make-deb $(DEB_BUILD) $(JOBS) $(CMAKE_FLAGS)

# The desktop icons, redrawn by the pixel screen from the menu backdrop.
icons: deps-screenshots
	cmake -S . -B $(BUILD) -DTV_PNG=ON $(CMAKE_FLAGS)
	cmake --build $(BUILD) -j $(JOBS) --target tvnicon
	$(BUILD)/tools/pixels/tvnicon packaging/icons

clean:
	rm -rf $(BUILD) $(ASAN_BUILD) $(FUZZ_BUILD) $(WEB_BUILD) $(WEB_OUT) $(BENCH_BUILD) \
	  $(INSTALL_BUILD) $(DEB_BUILD) tests/web/node_modules
