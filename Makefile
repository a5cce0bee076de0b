# The two set-up commands of the README, and the longer runs.
BUILD ?= build
ASAN_BUILD ?= build-asan
JOBS ?= $(shell nproc)

.PHONY: all build test demo bench stress install uninstall package format clean

all: build

build:
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo
	cmake --build $(BUILD) -j $(JOBS)

# Every test: the normal build (real-terminal tests included), then again under
# AddressSanitizer and UndefinedBehaviorSanitizer.
test: build
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)
	cmake -S . -B $(ASAN_BUILD) -DCMAKE_BUILD_TYPE=Debug -DQUENDAL_SANITIZE=ON
	cmake --build $(ASAN_BUILD) -j $(JOBS)
	ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
	  ctest --test-dir $(ASAN_BUILD) --output-on-failure -j $(JOBS)

# Runs the tool on a copy of the bundled sample image in a fresh scratch directory.
demo: build
	@dir=$$(mktemp -d /tmp/quendal-demo-XXXXXX) && \
	cp data/QUEN-DAL.HEX "$$dir/" && \
	(cd "$$dir" && $(CURDIR)/$(BUILD)/quendal-cfg); status=$$?; \
	echo; echo "quendal-cfg ended with exit code $$status."; \
	echo "The image is $$dir/QUEN-DAL.HEX; the lines that changed:"; \
	changed=$$(diff data/QUEN-DAL.HEX "$$dir/QUEN-DAL.HEX" | sed -n 's/^[<>]/  &/p'); \
	if [ -n "$$changed" ]; then echo "$$changed"; else echo "  none"; fi

format:
	clang-format -i $$(git ls-files '*.cpp' '*.h')

clean:
	rm -rf $(BUILD) $(ASAN_BUILD)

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
# path and at 200 random moments.
stress: build
	CRASH_IMAGE_BYTES=50000000 CRASH_RANDOM_RUNS=200 \
	  bash tests/faults/crash_atomicity.sh $(BUILD)/quendal-cfg $(CURDIR)

# Benchmarks: figures printed as a table of ratios against references of the same run.
bench: build
	python3 bench/bench.py $(BUILD)/quendal-cfg
