# Mervanik: the two commands a newcomer needs, and a few more.
#   make demo   set up, build, and run Mervanik on a bundled demo reader
#   make test   set up, build with sanitizers, and run every test
#   make install [PREFIX=/usr/local] [DESTDIR=]   the program (optimised and stripped, as
#                                                in the package), its man page and docs
#   make uninstall [PREFIX=...] [DESTDIR=...]     removes what make install put there
#   make install-tester                           tools/pkunzip as PREFIX/bin/pkunzip
#   make uninstall-tester                         removes it again
#   make deb [MAINTAINER="Name <address>"]       a Debian package from a release build,
#                                                in build-deb/, checked with lintian
#   make format   rewrite the C++ sources in the house style (make test checks it)
#   make fuzz [FUZZ_SECONDS=60]   build the libFuzzer targets with clang, run each
#   make tsan     the testers' pool and the end-to-end tests under ThreadSanitizer (make test runs it)
# make demo and make test install the missing Debian packages when run as root,
# naming them first. Every other target only checks: it names what is missing
# with the one apt-get line that installs it, and stops.

# What building and running Mervanik needs, what its tests add, and the
# outside testers the built-in one hands ARJ and ARC/PAK packets to (make demo
# and make test install them; Mervanik runs without them and keeps such
# packets untested). p7zip makes the 7z packets of the tests; zlib gives the
# CRC of the ZIP writer that makes the tests' packets and the benchmarks'
# packets made to cost.
DEB_PACKAGES := build-essential cmake pkg-config libncurses-dev libarchive-dev unzip zip
HANDOFF_PACKAGES := arj nomarch arc
TEST_PACKAGES := libgtest-dev libgmock-dev libvterm-dev clang libclang-rt-dev clang-format p7zip-full logrotate \
  zlib1g-dev
BENCH_PACKAGES := zlib1g-dev
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
BUILD_DIR ?= build
TEST_BUILD_DIR ?= build-test
CHECK_BUILD_DIR ?= build-check
# Warnings are errors in the test and CI builds only, never on a user's newer
# compiler; make test turns them on for every build it makes.
WERROR ?= OFF
DEB_BUILD_DIR ?= build-deb
FUZZ_BUILD_DIR ?= build-fuzz
TSAN_BUILD_DIR ?= build-tsan
FUZZ_SECONDS ?= 60
FUZZ_SMOKE_SECONDS ?= 5
FUZZ_TARGETS := line_reader chrswap dos_names wildcard command_words tester
DEB_TOOLS := dpkg-dev file lintian
MAINTAINER ?= Mervanik developers <mervanik@example.org>
PREFIX ?= /usr/local
DESTDIR ?=
CMAKE_GENERATOR_FLAG := $(if $(shell command -v ninja 2>/dev/null),-G Ninja,)

.PHONY: all deps test-deps build build-test test demo clean release install uninstall install-tester \
  uninstall-tester deb fuzz-build fuzz fuzz-smoke format tsan

all: build

deps:
	@./scripts/ensure-deps $(DEB_PACKAGES)

test-deps:
	@./scripts/ensure-deps $(DEB_PACKAGES) $(TEST_PACKAGES)

build: deps
	@cmake -S . -B $(BUILD_DIR) $(CMAKE_GENERATOR_FLAG) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMERVANIK_TESTS=OFF \
	  -DMERVANIK_WERROR=$(WERROR) >/dev/null
	@cmake --build $(BUILD_DIR) -j $(JOBS)

build-test: test-deps
	@cmake -S . -B $(TEST_BUILD_DIR) $(CMAKE_GENERATOR_FLAG) -DCMAKE_BUILD_TYPE=Debug -DMERVANIK_SANITIZE=ON \
	  -DMERVANIK_WERROR=ON >/dev/null
	@cmake --build $(TEST_BUILD_DIR) -j $(JOBS)

test:
	@./scripts/ensure-deps --install $(DEB_PACKAGES) $(HANDOFF_PACKAGES) $(TEST_PACKAGES)
	@./scripts/format --check
	@$(MAKE) --no-print-directory build-test
	@# The optimised build of make demo, with its warnings as errors (GCC finds
	@# some only at -O2); the tests that cannot run a sanitizer build (under an
	@# address-space limit) run this one.
	@$(MAKE) --no-print-directory build BUILD_DIR=$(CHECK_BUILD_DIR) WERROR=ON
	@cd $(TEST_BUILD_DIR) && MERVANIK_UNSANITIZED_BINARY="$(abspath $(CHECK_BUILD_DIR))/mervanik" \
	  ctest --output-on-failure -j $(JOBS)
	@$(MAKE) --no-print-directory tsan
	@$(MAKE) --no-print-directory fuzz-smoke

# The sources rewritten in the house style (.clang-format); make test checks it.
format:
	@./scripts/format

demo:
	@./scripts/ensure-deps --install $(DEB_PACKAGES) $(HANDOFF_PACKAGES)
	@$(MAKE) --no-print-directory build
	@cmake --build $(BUILD_DIR) -j $(JOBS) --target qwkgen
	@./scripts/demo $(BUILD_DIR)

# The build that make deb packs and make install installs: a release build with
# the flags Debian builds its packages with (-O2 and the hardening options, from
# dpkg-buildflags, which build-essential brings).
release: deps
	@export DEB_BUILD_MAINT_OPTIONS=hardening=+all; \
	cmake -S . -B $(DEB_BUILD_DIR) $(CMAKE_GENERATOR_FLAG) -DCMAKE_BUILD_TYPE=Release \
	  -DCMAKE_CXX_FLAGS="$$(dpkg-buildflags --get CXXFLAGS) $$(dpkg-buildflags --get CPPFLAGS)" \
	  -DCMAKE_EXE_LINKER_FLAGS="$$(dpkg-buildflags --get LDFLAGS)" \
	  -DCMAKE_CXX_FLAGS_RELEASE="-O2 -DNDEBUG" -DMERVANIK_TESTS=OFF \
	  -DMERVANIK_PACKAGE_MAINTAINER="$(MAINTAINER)" >/dev/null
	@cmake --build $(DEB_BUILD_DIR) -j $(JOBS)

# The program stripped, as the package has it. DESTDIR stages the install under
# another root, as packagers do. make uninstall removes what make install with
# the same PREFIX and DESTDIR put there (scripts/uninstall).
install: release
	@DESTDIR="$(DESTDIR)" cmake --install $(DEB_BUILD_DIR) --prefix "$(PREFIX)" --strip

uninstall: release
	@./scripts/uninstall $(DEB_BUILD_DIR) "$(PREFIX)" "$(DESTDIR)" program

install-tester: release
	@DESTDIR="$(DESTDIR)" cmake --install $(DEB_BUILD_DIR) --prefix "$(PREFIX)" --component tester

uninstall-tester: release
	@./scripts/uninstall $(DEB_BUILD_DIR) "$(PREFIX)" "$(DESTDIR)" tester

# The release build packed; the package must pass lintian without errors.
deb: deps
	@./scripts/ensure-deps $(DEB_TOOLS)
	@$(MAKE) --no-print-directory release
	@rm -f $(DEB_BUILD_DIR)/*.deb
	@cd $(DEB_BUILD_DIR) && cpack -G DEB
	@lintian --fail-on error $(DEB_BUILD_DIR)/*.deb
	@ls $(DEB_BUILD_DIR)/*.deb

# ThreadSanitizer over the testers' pool: its unit tests, and the end-to-end
# tests, whose runs test ahead on as many testers as there are processors (the
# memory-limit test cannot run under the sanitizer's address space). TZ names
# the zone file, as Mervanik does itself at start when TZ is unset: with TZ
# unset the C library rereads the zone at every local-time conversion (which
# libarchive makes for each member), under a lock of its own that the
# sanitizer cannot see, and the tests' own processes would be reported.
tsan: test-deps
	@cmake -S . -B $(TSAN_BUILD_DIR) $(CMAKE_GENERATOR_FLAG) -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DMERVANIK_SANITIZE_THREAD=ON -DMERVANIK_WERROR=ON >/dev/null
	@cmake --build $(TSAN_BUILD_DIR) -j $(JOBS) --target tester_test e2e_test
	@cd $(TSAN_BUILD_DIR) && \
	  TSAN_OPTIONS="halt_on_error=1" TZ="$${TZ-:/etc/localtime}" \
	  ctest --output-on-failure -j $(JOBS) -R '^TesterPool|E2eTest' -E '^MemoryLimit'

# The fuzz targets (fuzz/), with clang and libFuzzer, apart from the GCC builds.
fuzz-build: test-deps
	@CC=clang CXX=clang++ cmake -S . -B $(FUZZ_BUILD_DIR) $(CMAKE_GENERATOR_FLAG) -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DMERVANIK_FUZZ=ON -DMERVANIK_TESTS=OFF -DMERVANIK_WERROR=ON >/dev/null
	@cmake --build $(FUZZ_BUILD_DIR) -j $(JOBS) --target fuzzers

# Each target for FUZZ_SECONDS on a copy of its seed corpus; fails on any crash,
# leak or model mismatch.
fuzz: fuzz-build
	@./fuzz/run-fuzzers $(FUZZ_BUILD_DIR) $(FUZZ_SECONDS) $(FUZZ_TARGETS)

# The same for a few seconds each: part of make test.
fuzz-smoke: fuzz-build
	@./fuzz/run-fuzzers $(FUZZ_BUILD_DIR) $(FUZZ_SMOKE_SECONDS) $(FUZZ_TARGETS)

clean:
	rm -rf $(BUILD_DIR) $(TEST_BUILD_DIR) $(CHECK_BUILD_DIR) $(DEB_BUILD_DIR) $(FUZZ_BUILD_DIR) $(TSAN_BUILD_DIR)

# make bench: a release build, then bench/run.sh times Mervanik with its
# built-in tester, on one tester and on every core, against the hand-written
# unzip loop and a libarchive floor on small packets and against a parallel
# unzip loop on large ones, and with outside testers against a shell loop and
# the bare cost of starting the tester (see bench/run.sh). Only the built-in
# set-up, which takes a few minutes: make bench BENCH_SETUPS=builtin. Not part
# of make test.
BENCH_BUILD_DIR ?= build-bench
BENCH_SIZES ?= 1000 10000
BENCH_ROUNDS ?= 5
.PHONY: bench
bench:
	@./scripts/ensure-deps $(DEB_PACKAGES) $(BENCH_PACKAGES)
	@cmake -S . -B $(BENCH_BUILD_DIR) $(CMAKE_GENERATOR_FLAG) \
	  -DCMAKE_BUILD_TYPE=Release -DMERVANIK_TESTS=OFF >/dev/null
	@cmake --build $(BENCH_BUILD_DIR) -j $(JOBS) --target mervanik qwkgen hostile_packets
	@BENCH_SIZES="$(BENCH_SIZES)" BENCH_ROUNDS="$(BENCH_ROUNDS)" BENCH_SETUPS="$(BENCH_SETUPS)" \
	  BENCH_REAL_SIZES="$(BENCH_REAL_SIZES)" BENCH_REAL_ROUNDS="$(BENCH_REAL_ROUNDS)" BENCH_LARGE="$(BENCH_LARGE)" \
	  ./bench/run.sh $(BENCH_BUILD_DIR)
