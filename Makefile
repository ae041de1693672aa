# Mervanik: the two commands a newcomer needs, and a few more.
#   make demo   set up, build, and run Mervanik on a bundled demo reader
#   make test   set up, build with sanitizers, and run every test
# As root, missing Debian packages are installed; otherwise the one
# apt-get line that would install them is printed.

DEB_PACKAGES := build-essential cmake pkg-config libgtest-dev libgmock-dev \
                libncurses-dev libvterm-dev unzip zip
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
BUILD_DIR ?= build
TEST_BUILD_DIR ?= build-test
CMAKE_GENERATOR_FLAG := $(if $(shell command -v ninja 2>/dev/null),-G Ninja,)

.PHONY: all deps build build-test test demo clean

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

clean:
	rm -rf $(BUILD_DIR) $(TEST_BUILD_DIR)
