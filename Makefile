# The two set-up commands of the README, and the longer runs.
BUILD ?= build
ASAN_BUILD ?= build-asan
JOBS ?= $(shell nproc)

.PHONY: all build test demo bench bench-large stress install uninstall package format clean \
        windows windows-zip test-windows run-windows-tests

all: build

build:
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo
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
test: build
	$(call RUN_TESTS,$(BUILD),)
	cmake -S . -B $(ASAN_BUILD) -DCMAKE_BUILD_TYPE=Debug -DQUENDAL_SANITIZE=ON
	cmake --build $(ASAN_BUILD) -j $(JOBS)
	$(call RUN_TESTS,$(ASAN_BUILD),ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1)
	@if command -v $(MINGW_CXX) > /dev/null && command -v wine > /dev/null; then \
	  $(MAKE) --no-print-directory test-windows; \
	else \
	  echo "skipped the Windows tests: they need mingw-w64 ($(MINGW_CXX)) and wine"; \
	fi

# The Windows build: one static quendal-cfg.exe, cross-compiled with mingw-w64.
WINDOWS_BUILD ?= build-windows
MINGW_CXX ?= x86_64-w64-mingw32-g++-posix
windows:
	cmake -S . -B $(WINDOWS_BUILD) -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake \
	  -DCMAKE_BUILD_TYPE=Release -DQUENDAL_LINUX_BINARY=$(CURDIR)/$(BUILD)/quendal-cfg
	cmake --build $(WINDOWS_BUILD) -j $(JOBS) --target quendal-cfg

# The zip to hand out: the exe, the README and the manual page as plain text.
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
	@$(MAKE) --no-print-directory run-windows-tests; status=$$?; \
	  $(WINE_ENV) TMPDIR=$(CURDIR)/$(WINDOWS_BUILD)/wine-tmp wineserver -k; exit $$status

run-windows-tests:
	$(call RUN_TESTS,$(WINDOWS_BUILD),$(WINE_ENV))
