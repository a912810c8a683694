# Quick start: `make run` starts Corvane, `make test` runs every test, `make package` builds
# the Debian package.
BUILD ?= build
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
BUILD_TYPE ?= Release
PREFIX ?= /usr/local

.PHONY: all deps build test run bench package install clean

all: build

deps:
	@scripts/install-deps

$(BUILD)/CMakeCache.txt:
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=$(BUILD_TYPE)

build: deps $(BUILD)/CMakeCache.txt
	cmake --build $(BUILD) -j $(JOBS)

test: build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

run: build
	@scripts/run-example $(BUILD)

# build/corvane_<version>_amd64.deb, to install with `sudo apt install ./build/corvane_*.deb`.
package: build
	cd $(BUILD) && cpack -G DEB

install: build
	cmake --install $(BUILD) --prefix $(PREFIX)

bench: build
	@scripts/install-deps --bench
	$(BUILD)/bin/corvane-bench

clean:
	rm -rf $(BUILD)
