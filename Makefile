# The two commands of the README (demo, test), the set-up of packages and the longer runs.
BUILD ?= build
ASAN_BUILD ?= build-asan
JOBS ?= $(shell nproc)
# The build's own make runs below this one: no "Entering directory" lines from it.
MAKEFLAGS += --no-print-directory
# Installs the Debian packages of these groups that are missing (QUENDAL_SETUP=skip: none).
SETUP = tools/setup-packages
SETUP_GROUPS = build

.PHONY: all setup configure build test demo bench bench-large stress install uninstall package \
	format clean windows windows-zip test-windows run-windows-tests

all: build

# The packages that make test needs (build and test groups); the Windows group is named
# on its own: tools/setup-packages windows.
setup:
	@$(SETUP) build test

configure:
	@$(SETUP) $(SETUP_GROUPS)
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo

build: configure
	cmake --build $(BUILD) -j $(JOBS)

# Every test: the normal build (real-terminal tests included), then again under
# AddressSanitizer and UndefinedBehaviorSanitizer. CTEST_ARGS chooses, e.g. -L unit (also
# terminal, faults, packaging). Skipped tests are listed with their reason. The tests get
# a scratch TMPDIR of their own, which must be empty again when they end.
CTEST_ARGS ?=
define RUN_TESTS
	rm -rf $(1)/test-tmp && mkdir $(1)/test-tmp
	@$(2) TMPDIR=$(CURDIR)/$(1)/test-tmp ctest --test-dir $(1) --output-on-failure -j $(JOBS) $(CTEST_ARGS); \
	  status=$$?; \
	  awk '/^[0-9]+\/[0-9]+ Test: /{name=$$3} /^SKIP: /{print "skipped " name ": " substr($$0, 7)}' \
	    $(1)/Testing/Temporary/LastTest.log; \
	  left=$$(find $(1)/test-tmp -mindepth 1 -maxdepth 2); \
	  if [ -n "$$left" ]; then echo "tests left files in TMPDIR:"; echo "$$left"; status=1; fi; \
	  rm -rf $(1)/test-tmp; exit $$status
endef
test: SETUP_GROUPS = build test
test: build
	$(call RUN_TESTS,$(BUILD),)
	cmake -S . -B $(ASAN_BUILD) -DCMAKE_BUILD_TYPE=Debug -DQUENDAL_SANITIZE=ON
	cmake --build $(ASAN_BUILD) -j $(JOBS)
	$(call RUN_TESTS,$(ASAN_BUILD),ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1)
	@if command -v $(MINGW_CXX) > /dev/null && command -v wine > /dev/null; then \
	  $(MAKE) test-windows; \
	else \
	  echo "skipped the Windows tests: they need mingw-w64 ($(MINGW_CXX)) and wine" \
	    "(tools/setup-packages windows)"; \
	fi

# The Windows build: one static quendal-cfg.exe, cross-compiled with mingw-w64.
WINDOWS_BUILD ?= build-windows
MINGW_CXX ?= x86_64-w64-mingw32-g++-posix
windows:
	cmake -S . -B $(WINDOWS_BUILD) -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake \
	  -DCMAKE_BUILD_TYPE=Release -DQUENDAL_LINUX_BINARY=$(CURDIR)/$(BUILD)/quendal-cfg
	cmake --build $(WINDOWS_BUILD) -j $(JOBS) --target quendal-cfg

# The zip to hand out: the exe, the README with the documents it links to, the licence and
# the manual page as plain text.
windows-zip: windows
	cmake --build $(WINDOWS_BUILD) --target windows-zip
	@ls $(WINDOWS_BUILD)/*.zip

# The Windows build's tests under wine: a wine prefix of the build's own (outside the tests'
# scratch TMPDIR), a persistent wine server so that each start takes a fraction of a
# second, no offer to install wine's browser or .NET parts; the server ends with the run.
WINE_ENV = WINEPREFIX=$(CURDIR)/$(WINDOWS_BUILD)/wine-prefix WINEDLLOVERRIDES="mscoree,mshtml=" \
  WINEDEBUG=-all QUENDAL_WINE_TMPDIR=$(CURDIR)/$(WINDOWS_BUILD)/wine-tmp
test-windows: build windows
	cmake --build $(WINDOWS_BUILD) -j $(JOBS)
	@mkdir -p $(WINDOWS_BUILD)/wine-prefix $(WINDOWS_BUILD)/wine-tmp
	@$(WINE_ENV) TMPDIR=$(CURDIR)/$(WINDOWS_BUILD)/wine-tmp sh -c 'wineserver -p && wineboot -i > /dev/null 2>&1'
	@$(MAKE) run-windows-tests; status=$$?; \
	  $(WINE_ENV) TMPDIR=$(CURDIR)/$(WINDOWS_BUILD)/wine-tmp wineserver -k; exit $$status

run-windows-tests:
	$(call RUN_TESTS,$(WINDOWS_BUILD),$(WINE_ENV))

# Builds the program alone (not the tests) and runs it on a copy of the bundled sample
# image in a scratch folder, which is removed afterwards unless the image changed.
demo: configure
	@if [ ! -x $(BUILD)/quendal-cfg ]; then \
	  echo "Building the program (the first build takes about a minute on $(JOBS) cores)..."; fi; \
	start=$$(date +%s); \
	cmake --build $(BUILD) -j $(JOBS) --target quendal-cfg || exit 1; \
	echo "Built $(BUILD)/quendal-cfg in $$(( $$(date +%s) - start )) s."
	@dir=$$(mktemp -d "$${TMPDIR:-/tmp}/quendal-demo-XXXXXX") && \
	cp data/QUEN-DAL.HEX "$$dir/" && \
	(cd "$$dir" && $(CURDIR)/$(BUILD)/quendal-cfg); status=$$?; \
	echo; echo "quendal-cfg ended with exit code $$status."; \
	changed=$$(diff data/QUEN-DAL.HEX "$$dir/QUEN-DAL.HEX" | sed -n 's/^[<>]/  &/p'); \
	if [ -n "$$changed" ]; then \
	  echo "The image is $$dir/QUEN-DAL.HEX; the lines that changed:"; echo "$$changed"; \
	else \
	  echo "The image did not change; its scratch folder is removed."; rm -rf "$$dir"; \
	fi

format:
	clang-format -i $$(git ls-files '*.cpp' '*.h')

clean:
	rm -rf $(BUILD) $(ASAN_BUILD) $(WINDOWS_BUILD)

PREFIX ?= /usr/local

# Installs the program and its manual page under $(PREFIX) (DESTDIR is honoured).
install: build
	cmake --install $(BUILD) --prefix $(PREFIX)

# Removes what install put there.
uninstall:
	@test -f $(BUILD)/install_manifest.txt || { echo "nothing installed from $(BUILD)"; exit 1; }
	xargs -d '\n' -a $(BUILD)/install_manifest.txt sh -c 'for f; do rm -fv "$(DESTDIR)$${f#$(DESTDIR)}"; done' sh

# Debian package in $(BUILD): binary in /usr/bin, manual page in /usr/share/man/man1.
package: build
	cd $(BUILD) && cpack -G DEB

# The crash test at full size: a 50 MB image, killed at every system call of the update
# path and at 200 random moments; the hostile files with an image holding a 4 GiB line.
stress: build
	CRASH_IMAGE_BYTES=50000000 CRASH_RANDOM_RUNS=200 \
	  bash tests/faults/crash_atomicity.sh $(BUILD)/quendal-cfg $(CURDIR)
	HOSTILE_LONG_LINE=1 bash tests/faults/hostile_files.sh $(BUILD)/quendal-cfg $(CURDIR)

# Benchmarks: figures printed as a table of ratios against references of the same run.
bench: build
	python3 bench/bench.py $(BUILD)/quendal-cfg $(BUILD)/quendal-floor

# The same with a 500 MB image as well (about 1.5 GB of scratch space).
bench-large: build
	python3 bench/bench.py $(BUILD)/quendal-cfg $(BUILD)/quendal-floor --large
