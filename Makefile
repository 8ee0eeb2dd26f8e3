# The two set-up commands of the README: `make test` and `make demo`.
BUILD_DIR ?= build
JOBS ?= 2
CMAKE_FLAGS ?=

.PHONY: all deps configure build test demo fuzz bench sanitize package clean

all: build

deps:
	scripts/install-deps

configure: deps
	cmake -S . -B $(BUILD_DIR) $(CMAKE_FLAGS)

build: configure
	cmake --build $(BUILD_DIR) -j$(JOBS)

test: build
	cd $(BUILD_DIR) && QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j$(JOBS)

demo: build
	scripts/demo $(BUILD_DIR)

bench: build
	scripts/run-benchmarks $(BUILD_DIR)

fuzz: deps
	scripts/fuzz

# The .deb, checked by lintian: any error fails the target.
package: build
	scripts/package $(BUILD_DIR)

# Every test again, built with clang under AddressSanitizer and UndefinedBehaviorSanitizer.
sanitize: deps
	scripts/sanitize

clean:
	rm -rf $(BUILD_DIR) build-sanitize build-fuzz
