# SPDX-License-Identifier: GPL-3.0-or-later
# Quick start: `make run` starts Corvane, `make test` runs every test, `make package` builds
# the Debian package.
BUILD ?= build
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
# One test more than the cores: the window tests, the desktop session and the killed saves wait
# for other processes and timers much of their time, and would leave a core idle.
TEST_JOBS ?= $(shell echo $$(($(JOBS) + 1)))
BUILD_TYPE ?= Release
PREFIX ?= /usr/local
# New build folders use Ninja: it compiles each file as soon as what it needs is there, where
# CMake's makefiles wait for whole targets. A folder keeps the generator it was made with.
export CMAKE_GENERATOR ?= Ninja
# Each library and each layer's tests compile as a few large units, in little more than half
# the processor time: the Qt and standard templates they share are made once a unit. UNITY=OFF
# for a folder whose files compile one by one.
UNITY ?= ON

.PHONY: all deps build test test-long run bench package install clean fuzz test-sanitize

all: build

deps:
	@scripts/install-deps

$(BUILD)/CMakeCache.txt:
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=$(BUILD_TYPE) -DCMAKE_UNITY_BUILD=$(UNITY)

build: deps $(BUILD)/CMakeCache.txt
	cmake --build $(BUILD) -j $(JOBS)

test: build
	cd $(BUILD) && ctest --output-on-failure -j $(TEST_JOBS)

# The long tests, left out of `make test`: saves killed at many moments, at a million points.
test-long: build
	cd $(BUILD) && CORVANE_LONG_TESTS=1 ctest --output-on-failure -L long

run: build
	@scripts/run-example $(BUILD)

# build/corvane_<version>_amd64.deb, to install with `sudo apt install ./build/corvane_*.deb`.
package: build
	cd $(BUILD) && cpack -G DEB

install: build
	cmake --install $(BUILD) --prefix $(PREFIX)

bench: build
	@scripts/install-deps --bench
	cmake --build $(BUILD) -j $(JOBS) --target corvane-bench corvane-app-bench
	$(BUILD)/bin/corvane-bench

# The whole suite but the packaging checks (the same scripts over the same files as in make
# test) with AddressSanitizer and UndefinedBehaviorSanitizer, the fuzz corpora replayed through
# their plain drivers as part of it. Leak checking is off (detect_leaks=0): Qt, fontconfig and the
# command-line tool's deliberate release at exit keep memory to the end of the process on purpose,
# and would drown any real report.
# The checks are on the programs under test, at -O1. The tests' own code is the plain build's,
# compiled there at -O0 without the checks' instrumentation: the sanitizer build links those
# objects (CORVANE_TEST_CODE_FROM) instead of compiling the same code again; TestSupport's
# runsSanitized() tells the tests that they run the sanitized programs. The allocations, frees
# and every access of the code under test are checked all the same.
# clang-14 compiles the instrumented code in about three quarters of gcc's time, and its
# undefined-behaviour checks include those gcc leaves out of -fsanitize=undefined (function,
# float-cast-overflow); line tables are all that the reports' file and line need. clang-14 leaves
# the sized operator delete out unless asked (-fsized-deallocation), where gcc has it in C++14
# and later.
# CMAKE_CXX_FLAGS_RELEASE keeps NDEBUG but not its -O3, which would come after the -O1 here.
SANITIZE_BUILD ?= build-sanitize
SANITIZE_CXX ?= clang++-14
SANITIZE_FLAGS := -fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer
export ASAN_OPTIONS ?= detect_leaks=0:abort_on_error=1
export UBSAN_OPTIONS ?= print_stacktrace=1:halt_on_error=1

test-sanitize: build
	cmake -S . -B $(SANITIZE_BUILD) -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_COMPILER=$(SANITIZE_CXX) \
	    -DCORVANE_BENCH=OFF -DCORVANE_PRECOMPILE_QT=ON -DCORVANE_TEST_CODE_FROM=$(abspath $(BUILD)) \
	    -DCMAKE_CXX_FLAGS="-O1 -gline-tables-only -fsized-deallocation $(SANITIZE_FLAGS)" -DCMAKE_CXX_FLAGS_RELEASE="-DNDEBUG" \
	    -DCMAKE_EXE_LINKER_FLAGS="$(SANITIZE_FLAGS)" -DCMAKE_UNITY_BUILD=$(UNITY)
	cmake --build $(SANITIZE_BUILD) -j $(JOBS)
	cd $(SANITIZE_BUILD) && ctest --output-on-failure -j $(TEST_JOBS) -LE packaging

# libFuzzer (clang-14): builds the harnesses in build-fuzz/ and runs each for FUZZ_SECONDS, all
# at once, starting from the committed corpus under fuzz/corpus/. What they find new goes to
# build-fuzz/corpus/NAME, failing inputs to build-fuzz/findings/NAME; commit a failing input
# into fuzz/corpus/ once it is fixed, so that every later run replays it.
FUZZ_BUILD ?= build-fuzz
FUZZ_SECONDS ?= 600
FUZZ_HARNESSES := TableReaderFuzz:table TemplateLoaderFuzz:template DocumentReaderFuzz:document

fuzz:
	@scripts/install-deps --fuzz
	cmake -S . -B $(FUZZ_BUILD) -DCMAKE_BUILD_TYPE=Release -DCORVANE_FUZZ=ON \
	    -DCMAKE_CXX_COMPILER=clang++-14 -DCMAKE_CXX_FLAGS="-g"
	cmake --build $(FUZZ_BUILD) -j $(JOBS) --target $(foreach h,$(FUZZ_HARNESSES),$(firstword $(subst :, ,$(h))))
	@set -e; pids=""; for pair in $(FUZZ_HARNESSES); do \
	    name=$${pair%%:*}; corpus=$${pair#*:}; \
	    mkdir -p $(FUZZ_BUILD)/corpus/$$name $(FUZZ_BUILD)/findings/$$name; \
	    echo "fuzz: $$name for $(FUZZ_SECONDS) s, log in $(FUZZ_BUILD)/$$name.log"; \
	    ( cd $(FUZZ_BUILD)/findings/$$name && QT_QPA_PLATFORM=offscreen \
	      ASAN_OPTIONS=detect_leaks=0 ../../bin/$$name -max_total_time=$(FUZZ_SECONDS) \
	      -timeout=20 -rss_limit_mb=4096 -max_len=65536 -print_final_stats=1 \
	      ../../corpus/$$name $(CURDIR)/fuzz/corpus/$$corpus ) > $(FUZZ_BUILD)/$$name.log 2>&1 & \
	    pids="$$pids $$!"; \
	done; status=0; for pid in $$pids; do wait $$pid || status=1; done; \
	for pair in $(FUZZ_HARNESSES); do name=$${pair%%:*}; \
	    grep -h -E "^Done|stat::number_of_executed_units" $(FUZZ_BUILD)/$$name.log | sed "s/^/$$name: /"; done; \
	exit $$status

clean:
	rm -rf $(BUILD)
