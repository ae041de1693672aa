# Mervanik: the two commands a newcomer needs, and a few more.
#   make demo   set up, build, and run Mervanik on a bundled demo reader
#   make test   set up, build with sanitizers, and run every test
#   make install [PREFIX=/usr/local] [DESTDIR=]   the program and its man page
#   make install-tester                           tools/pkunzip as PREFIX/bin/pkunzip
#   make deb    a Debian package from a release build, in build-deb/
# As root, missing Debian packages are installed; otherwise the one
# apt-get line that would install them is printed.

DEB_PACKAGES := build-essential cmake pkg-config libgtest-dev libgmock-dev \
                libncurses-dev libvterm-dev unzip zip
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
BUILD_DIR ?= build
TEST_BUILD_DIR ?= build-test
DEB_BUILD_DIR ?= build-deb
DEB_TOOLS := dpkg-dev file
PREFIX ?= /usr/local
DESTDIR ?=
CMAKE_GENERATOR_FLAG := $(if $(shell command -v ninja 2>/dev/null),-G Ninja,)

.PHONY: all deps build build-test test demo clean install install-tester deb

all: build

deps:
	@./scripts/ensure-deps $(DEB_PACKAGES)

build: deps
	@cmake -S . -B $(BUILD_DIR) $(CMAKE_GENERATOR_FLAG) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMERVANIK_TESTS=OFF >/dev/null
	@cmake --build $(BUILD_DIR) -j $(JOBS)

build-test: deps
	@cmake -S . -B $(TEST_BUILD_DIR) $(CMAKE_GENERATOR_FLAG) -DCMAKE_BUILD_TYPE=Debug -DMERVANIK_SANITIZE=ON >/dev/null
	@cmake --build $(TEST_BUILD_DIR) -j $(JOBS)

test: build-test
	@cd $(TEST_BUILD_DIR) && ctest --output-on-failure -j $(JOBS)

demo: build
	@./scripts/demo $(BUILD_DIR)

# DESTDIR stages the install under another root, as packagers do.
install: build
	@DESTDIR="$(DESTDIR)" cmake --install $(BUILD_DIR) --prefix "$(PREFIX)"

install-tester: build
	@DESTDIR="$(DESTDIR)" cmake --install $(BUILD_DIR) --prefix "$(PREFIX)" --component tester

# A release build at -O2, the optimisation Debian builds its packages with.
deb: deps
	@./scripts/ensure-deps $(DEB_TOOLS)
	@cmake -S . -B $(DEB_BUILD_DIR) $(CMAKE_GENERATOR_FLAG) -DCMAKE_BUILD_TYPE=Release \
	  -DCMAKE_CXX_FLAGS_RELEASE="-O2 -DNDEBUG" -DMERVANIK_TESTS=OFF >/dev/null
	@cmake --build $(DEB_BUILD_DIR) -j $(JOBS)
	@rm -f $(DEB_BUILD_DIR)/*.deb
	@cd $(DEB_BUILD_DIR) && cpack -G DEB
	@ls $(DEB_BUILD_DIR)/*.deb

clean:
	rm -rf $(BUILD_DIR) $(TEST_BUILD_DIR) $(DEB_BUILD_DIR)

# make bench: a release build, then bench/run.sh times Mervanik against a shell
# loop and the bare cost of starting the tester (about 15 minutes). For a quick
# run: make bench BENCH_SIZES="100 1000" BENCH_ROUNDS=3 (also BENCH_SETUPS,
# BENCH_REAL_SIZES; see bench/run.sh). Not part of make test.
BENCH_BUILD_DIR ?= build-bench
BENCH_SIZES ?= 1000 10000
BENCH_ROUNDS ?= 5
.PHONY: bench
bench: deps
	@cmake -S . -B $(BENCH_BUILD_DIR) $(CMAKE_GENERATOR_FLAG) -DCMAKE_BUILD_TYPE=Release -DMERVANIK_TESTS=OFF -DMERVANIK_WERROR=OFF >/dev/null
	@cmake --build $(BENCH_BUILD_DIR) -j $(JOBS) --target mervanik qwkgen
	@BENCH_SIZES="$(BENCH_SIZES)" BENCH_ROUNDS="$(BENCH_ROUNDS)" BENCH_SETUPS="$(BENCH_SETUPS)" \
	  BENCH_REAL_SIZES="$(BENCH_REAL_SIZES)" ./bench/run.sh $(BENCH_BUILD_DIR)
