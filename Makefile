# Drifmar and Glimmora: one entry point for setting up, building, testing and running.
#   make build   host and target builds, the program folder build/dist/ and its zip
#   make test    native tests (ASan, UBSan), target tests under Wine and Xvfb, tests of the
#                scripts (dist, run), short fuzz runs; fails when a test leaves a process behind
#   make run     the program under Wine against the bundled bottle server on loopback
#                (RUN_ARGS="--run-dir DIR --seconds N": see scripts/run --help)
#   make bench   benchmarks (native, optimised)
#   make bench-wine  the Wine benchmarks of the target build (scripts/bench-wine)
#   make fuzz    every fuzz target for FUZZ_SECONDS seconds (default 60)
SHELL := /bin/bash
BUILD ?= build
HOST := $(BUILD)/host
TARGET := $(BUILD)/target
BENCHDIR := $(BUILD)/bench
FUZZDIR := $(BUILD)/fuzz
FUZZ_SECONDS ?= 60
TEST_FUZZ_SECONDS ?= 15
CMAKE_GEN := -G Ninja

.PHONY: all bootstrap build host target dist test test-native test-target test-scripts test-fuzz run bench bench-wine fuzz clean

all: build

bootstrap:
	@scripts/bootstrap

host: bootstrap
	@cmake -S . -B $(HOST) $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=Debug >/dev/null
	@cmake --build $(HOST)

target: bootstrap
	@cmake -S . -B $(TARGET) $(CMAKE_GEN) -DCMAKE_TOOLCHAIN_FILE=$(CURDIR)/cmake/mingw-w64-x86_64.cmake \
	  -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
	@cmake --build $(TARGET)

dist: host target
	@scripts/dist $(BUILD)

build: dist

test: build
	@scripts/test $(BUILD)
	@$(MAKE) --no-print-directory test-fuzz

test-native: host
	@scripts/test $(BUILD) native

test-target: build
	@scripts/test $(BUILD) target

test-scripts: build
	@scripts/test $(BUILD) scripts

test-fuzz:
	@$(MAKE) --no-print-directory fuzz FUZZ_SECONDS=$(TEST_FUZZ_SECONDS)

run: build
	@scripts/run $(BUILD) $(RUN_ARGS)

bench: bootstrap
	@cmake -S . -B $(BENCHDIR) $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=Release -DDM_SANITIZE=OFF \
	  -DDM_BENCH=ON -DDM_TESTS=OFF >/dev/null
	@cmake --build $(BENCHDIR)
	@scripts/bench $(BUILD)

bench-wine: build
	@scripts/bench-wine $(BUILD)

fuzz: bootstrap
	@CC=clang CXX=clang++ cmake -S . -B $(FUZZDIR) $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DDM_FUZZ=ON -DDM_TESTS=OFF >/dev/null
	@cmake --build $(FUZZDIR)
	@scripts/fuzz $(FUZZDIR) $(FUZZ_SECONDS)

clean:
	rm -rf $(BUILD)
