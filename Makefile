# Drifmar and Glimmora: one entry point for setting up, building, testing and running.
#   make build   what ships and what make run runs, nothing else: Drifmar.exe and Glimmora.dll
#                (target build), the bottle server optimised and without sanitizers and the
#                sample ghosts and phrases (release build), the program folder build/dist/ and
#                its zip
#   make test    everything: the native build with every test under ASan and UBSan, the whole
#                target build; native tests, target tests under Wine and Xvfb, tests of the
#                scripts (dist, run, install), clang-tidy's checks, short fuzz runs; fails
#                when a test leaves a process behind
#   make run     the program under Wine against the bundled bottle server on loopback
#                (RUN_ARGS="--run-dir DIR --seconds N": see scripts/run --help; RUN_ARGS="--cluster 3":
#                three nodes on a PostgreSQL of their own behind HAProxy)
#   make install the bottle server, its man page and its systemd unit under PREFIX (default
#                /usr/local; DESTDIR for staging)
#   make deb     the same files as a Debian package: build/bottle-server_VERSION_amd64.deb
#   make bench   benchmarks (native, optimised)
#   make bench-wine  the Wine benchmarks of the target build (scripts/bench-wine)
#   make fuzz    every fuzz target for FUZZ_SECONDS seconds (default 60)
#   make tidy    clang-tidy's bug-prone and performance checks (.clang-tidy) over the native code
#                (make test runs them too)
#   make format  every source formatted with clang-format (scripts/format; --check: make format-check)
SHELL := /bin/bash
BUILD ?= build
HOST := $(BUILD)/host
RELEASE := $(BUILD)/release
TARGET := $(BUILD)/target
BENCHDIR := $(BUILD)/bench
FUZZDIR := $(BUILD)/fuzz
FUZZ_SECONDS ?= 60
TEST_FUZZ_SECONDS ?= 15
CMAKE_GEN := -G Ninja
PREFIX ?= /usr/local
# What the program folder and the run need from each build.
RELEASE_SHIPPED := bottle-server bottle_server_man sample_ghosts sample_phrases
TARGET_SHIPPED := Drifmar Glimmora

.PHONY: all bootstrap build host-configure host host-for-target release target-configure target target-shipped shipped dist install deb test test-native test-target test-scripts test-fuzz run bench bench-wine fuzz tidy format format-check clean

all: build

bootstrap:
	@scripts/bootstrap

# The native build of the tests: Debug, AddressSanitizer and UBSan, every test program.
host-configure: bootstrap
	@cmake -S . -B $(HOST) $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=Debug >/dev/null

host: host-configure
	@cmake --build $(HOST)

# What the target tests take from the native build: the bottle server they talk to (under the
# sanitizers) and the sample ghosts and phrases.
HOST_FOR_TARGET := bottle-server sample_ghosts sample_phrases
host-for-target: host-configure
	@cmake --build $(HOST) --target $(HOST_FOR_TARGET)

# The native programs that ship: the bottle server a community installs (optimised, no
# sanitizers) and the tools that draw the sample ghosts and write the sample phrases.
release: bootstrap
	@cmake -S . -B $(RELEASE) $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=Release -DDM_SANITIZE=OFF -DDM_TESTS=OFF >/dev/null
	@cmake --build $(RELEASE) --target $(RELEASE_SHIPPED)

target-configure: bootstrap
	@cmake -S . -B $(TARGET) $(CMAKE_GEN) -DCMAKE_TOOLCHAIN_FILE=$(CURDIR)/cmake/mingw-w64-x86_64.cmake \
	  -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null

# The two Windows binaries alone (and the button image tool they need), without the tests.
target-shipped: target-configure
	@cmake --build $(TARGET) --target $(TARGET_SHIPPED)

target: target-configure
	@cmake --build $(TARGET)

# The release and target builds side by side: the end of each keeps only a few cores busy.
shipped: bootstrap
	@$(MAKE) --no-print-directory -j2 release target-shipped

dist: shipped
	@scripts/dist $(BUILD)

build: dist

install: release
	@cmake --install $(RELEASE) --prefix $(PREFIX) --component server --strip

deb: release
	@scripts/deb $(BUILD)

# The target tests (Wine, mostly waiting on windows and timers) and the tests of the scripts run
# beside the rest of the native build, the native tests and the fuzz runs (busy on the cores).
test: build target host-for-target
	@scripts/test $(BUILD) all

test-native: release host
	@scripts/test $(BUILD) native

test-target: build target host-for-target
	@scripts/test $(BUILD) target

test-scripts: build
	@scripts/test $(BUILD) scripts

test-fuzz:
	@$(MAKE) --no-print-directory fuzz FUZZ_SECONDS=$(TEST_FUZZ_SECONDS)

# The build runs inside the run, so that a new run folder's Wine prefix is made meanwhile.
run: bootstrap
	@scripts/run $(BUILD) --build-with '$(MAKE) --no-print-directory BUILD=$(BUILD) build' $(RUN_ARGS)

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
	@cmake --build $(FUZZDIR) --target fuzz_targets
	@scripts/fuzz $(FUZZDIR) $(FUZZ_SECONDS)

# Also run by make test: about 6 minutes of CPU time (3 minutes on 2 cores).
tidy: host
	@scripts/tidy $(BUILD)

format:
	@scripts/format

format-check:
	@scripts/format --check

clean:
	rm -rf $(BUILD)
