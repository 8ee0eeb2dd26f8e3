# The two set-up commands of the README: `make test` and `make demo`.
# Each target installs the packages of its purposes only (scripts/install-deps): `make demo`
# what building and running needs, `make test` the test libraries on top, the windows targets
# the cross-toolchain, Wine and NSIS, `make ci` everything.
BUILD_DIR ?= build
WINDOWS_BUILD_DIR ?= build-windows
JOBS ?= 2
CMAKE_FLAGS ?=
CCACHE := $(shell command -v ccache 2>/dev/null)
PURPOSES = build test
CACHE_FLAGS = $(if $(CCACHE),-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
# The tests and benchmarks are built where their libraries are installed.
BUILD_OPTIONS = -DQUILLMAR_BUILD_TESTS=ON -DQUILLMAR_BUILD_BENCH=ON
WINDOWS_CMAKE_FLAGS ?= -DCMAKE_TOOLCHAIN_FILE=$(CURDIR)/cmake/mingw-w64-x86_64.cmake $(CACHE_FLAGS)

.PHONY: all deps configure build test demo fuzz bench sanitize package clean devsim \
	windows windows-test windows-package ci

# Target-specific values also hold for the targets' prerequisites (deps, configure, build).
demo: PURPOSES = build
demo: BUILD_OPTIONS = -DQUILLMAR_BUILD_TESTS=OFF -DQUILLMAR_BUILD_BENCH=OFF
fuzz sanitize package: PURPOSES = build test check
windows windows-package: PURPOSES = windows
# The Windows serial tests write into quillmar-devsim of the Linux build.
devsim windows-test: PURPOSES = build test windows

all: build

deps:
	scripts/install-deps $(PURPOSES)

configure: deps
	cmake -S . -B $(BUILD_DIR) $(BUILD_OPTIONS) $(CACHE_FLAGS) $(CMAKE_FLAGS)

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

# quillmar-cli.exe and the test programs for 64-bit Windows, cross-built with MinGW-w64.
windows: deps
	cmake -S . -B $(WINDOWS_BUILD_DIR) $(WINDOWS_CMAKE_FLAGS) -DQUILLMAR_THIRD_PARTY_JOBS=$(JOBS)
	cmake --build $(WINDOWS_BUILD_DIR) -j$(JOBS)

# quillmar-devsim of the Linux build: the ESC that the Windows serial tests write into; its
# record tests, which start the PostgreSQL server the Windows station records into.
devsim: configure
	cmake --build $(BUILD_DIR) -j$(JOBS) --target quillmar-devsim quillmar_record_tests

# The Windows test programs under Wine; no wineserver is left running afterwards.
# Its packages are installed first: `windows` on its own would install only its own.
windows-test: deps
	$(MAKE) windows devsim
	cmake -S . -B $(WINDOWS_BUILD_DIR) -DQUILLMAR_DEVSIM=$(CURDIR)/$(BUILD_DIR)/tools/quillmar-devsim \
	  -DQUILLMAR_LINUX_RECORD_TESTS=$(CURDIR)/$(BUILD_DIR)/tests/quillmar_record_tests
	scripts/windows-test $(WINDOWS_BUILD_DIR) $(JOBS)

# quillmar-VERSION-setup.exe and quillmar-VERSION-windows-x64.zip: the programs, the demo
# settings, an example and a README, as an installer and as a portable zip.
windows-package: windows
	scripts/package-windows $(WINDOWS_BUILD_DIR)

# What continuous integration runs, every purpose's packages first.
ci:
	.ci/run

clean:
	rm -rf $(BUILD_DIR) $(WINDOWS_BUILD_DIR) build-sanitize build-fuzz
