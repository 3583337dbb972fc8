# The two commands a user runs: `make demo` and `make test`; `make install PREFIX=...` and
# `make package` build the Release tree that users and packagers get.
BUILD_DIR      ?= build
SANITIZE_DIR   ?= build-sanitize
RELEASE_DIR    ?= build-release
BUILD_TYPE     ?= RelWithDebInfo
JOBS           ?= $(shell nproc)
CMAKE_FLAGS    ?=
# Warnings stop the developer builds (and `make test`), never an install or a package.
WERROR         ?= ON
RELEASE_WERROR ?= OFF
PREFIX         ?= /usr/local
DESTDIR        ?=

# Seconds per fuzzer: `make fuzz` as CI runs it, `make fuzz-long` for a nightly run.
FUZZ_SECONDS      ?= 20
FUZZ_LONG_SECONDS ?= 1800

.PHONY: all deps configure build test demo bench test-sanitize fuzz fuzz-long release install \
        package format clean

all: build

deps:
	@scripts/install-deps

$(BUILD_DIR)/build.ninja: | deps
	cmake -S . -B $(BUILD_DIR) -G Ninja -DCMAKE_BUILD_TYPE=$(BUILD_TYPE) \
	    -DCORVALE_WERROR=$(WERROR) $(CMAKE_FLAGS)

# A tree configured before the warning switch existed, or with another value, is switched.
configure: $(BUILD_DIR)/build.ninja
	@grep -qx 'CORVALE_WERROR:BOOL=$(WERROR)' $(BUILD_DIR)/CMakeCache.txt || \
	    cmake -S . -B $(BUILD_DIR) -DCORVALE_WERROR=$(WERROR)

build: deps configure
	cmake --build $(BUILD_DIR) -j $(JOBS)

test: build
	ctest --test-dir $(BUILD_DIR) --output-on-failure -j $(JOBS)

demo: build
	$(BUILD_DIR)/corvale/ui/corvale --headless --simulate --calibrate --guide 600 --log

bench: build
	$(BUILD_DIR)/bench/engine_bench

$(SANITIZE_DIR)/build.ninja: | deps
	cmake -S . -B $(SANITIZE_DIR) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCORVALE_SANITIZE=ON \
	    -DCORVALE_BUILD_BENCH=OFF -DCORVALE_WERROR=$(WERROR) $(CMAKE_FLAGS)

test-sanitize: deps $(SANITIZE_DIR)/build.ninja
	@grep -qx 'CORVALE_WERROR:BOOL=$(WERROR)' $(SANITIZE_DIR)/CMakeCache.txt || \
	    cmake -S . -B $(SANITIZE_DIR) -DCORVALE_WERROR=$(WERROR)
	cmake --build $(SANITIZE_DIR) -j $(JOBS)
	LSAN_OPTIONS=suppressions=$(CURDIR)/tests/lsan.supp:print_suppressions=0 \
	    ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
	    ctest --test-dir $(SANITIZE_DIR) --output-on-failure -j $(JOBS)

# The programs, the plugin and the manual only: no tests, no benchmarks, and -Werror only
# when CI asks for it (RELEASE_WERROR=ON).
release: deps
	cmake -S . -B $(RELEASE_DIR) -G Ninja -DCMAKE_BUILD_TYPE=Release \
	    -DCORVALE_BUILD_TESTS=OFF -DCORVALE_BUILD_BENCH=OFF -DCORVALE_WERROR=$(RELEASE_WERROR) \
	    -DCMAKE_INSTALL_PREFIX=$(PREFIX) $(CMAKE_FLAGS)
	cmake --build $(RELEASE_DIR) -j $(JOBS)

install: release
	DESTDIR=$(DESTDIR) cmake --install $(RELEASE_DIR)

package: release
	cd $(RELEASE_DIR) && cpack -G DEB
	@ls $(RELEASE_DIR)/*.deb

fuzz: deps
	FUZZ_SECONDS=$(FUZZ_SECONDS) scripts/run-fuzzers

fuzz-long: deps
	FUZZ_SECONDS=$(FUZZ_LONG_SECONDS) scripts/run-fuzzers

format:
	find common corvale pelwatch platform simulator starsift tests bench fuzz docs \
	    \( -name '*.h' -o -name '*.cpp' \) -print0 | xargs -0 -r clang-format -i

clean:
	rm -rf $(BUILD_DIR) $(SANITIZE_DIR) $(RELEASE_DIR)
