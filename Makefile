# The two commands a user runs: `make demo` and `make test`.
BUILD_DIR      ?= build
SANITIZE_DIR   ?= build-sanitize
BUILD_TYPE     ?= RelWithDebInfo
JOBS           ?= $(shell nproc)
CMAKE_FLAGS    ?=

# Seconds per fuzzer: `make fuzz` as CI runs it, `make fuzz-long` for a nightly run.
FUZZ_SECONDS      ?= 20
FUZZ_LONG_SECONDS ?= 1800

.PHONY: all deps configure build test demo bench test-sanitize fuzz fuzz-long format clean

all: build

deps:
	@scripts/install-deps

$(BUILD_DIR)/build.ninja: | deps
	cmake -S . -B $(BUILD_DIR) -G Ninja -DCMAKE_BUILD_TYPE=$(BUILD_TYPE) $(CMAKE_FLAGS)

configure: $(BUILD_DIR)/build.ninja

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
	    -DCORVALE_BUILD_BENCH=OFF $(CMAKE_FLAGS)

test-sanitize: deps $(SANITIZE_DIR)/build.ninja
	cmake --build $(SANITIZE_DIR) -j $(JOBS)
	ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
	    ctest --test-dir $(SANITIZE_DIR) --output-on-failure -j $(JOBS)

fuzz: deps
	FUZZ_SECONDS=$(FUZZ_SECONDS) scripts/run-fuzzers

fuzz-long: deps
	FUZZ_SECONDS=$(FUZZ_LONG_SECONDS) scripts/run-fuzzers

format:
	find common corvale pelwatch simulator starsift tests bench fuzz \
	    \( -name '*.h' -o -name '*.cpp' \) -print0 | xargs -0 -r clang-format -i

clean:
	rm -rf $(BUILD_DIR) $(SANITIZE_DIR)
