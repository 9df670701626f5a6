# The two commands a fresh machine needs: `make run` and `make test`.
# Every target installs what it is missing first (tools/install-deps.sh with
# the target's profile: run, test, bench or package).

BUILD      ?= build
JOBS       ?= $(shell nproc)
CMAKE_ARGS ?=

# The build's own make (CMake's generator) would otherwise announce every
# folder it enters and leaves, and (CMAKE_TARGET_MESSAGES) every target it
# finds built; the compiled files, warnings and errors still show.
MAKEFLAGS  += --no-print-directory

# The profile of the packages to install, whether the tests are built (they
# need GoogleTest, which running does not) and whether the benchmarks are
# (they need the benchmark library); each target below sets its own.
PROFILE    ?= run
TESTING    ?= OFF
BENCH      ?= OFF
PKG_BUILD  ?= build-package

.PHONY: all deps configure build test run bench asan tsan fuzz package reproducible-check clean

all: build

deps:
	@bash tools/install-deps.sh $(PROFILE)

configure: deps
	@cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=$(TESTING) \
	  -DQM_BUILD_BENCH=$(BENCH) -DCMAKE_TARGET_MESSAGES=OFF $(CMAKE_ARGS) >/dev/null

build: configure
	@cmake --build $(BUILD) -j $(JOBS)

test: PROFILE = test
test: TESTING = ON
test: BENCH = ON
test: build
	@ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)

run: PROFILE = run
run: build
	@bash tools/run.sh $(BUILD)

# The core suite under AddressSanitizer and UndefinedBehaviorSanitizer.
asan:
	@$(MAKE) --no-print-directory test BUILD=build-asan \
	  CMAKE_ARGS="-DQM_SANITIZE=address,undefined -DQM_BUILD_BENCH=OFF -DQM_BUILD_APP=OFF $(CMAKE_ARGS)"

# The whole core suite under ThreadSanitizer. Left out, by name, only what
# cannot run under it: a picture of 2^32 bytes that must fail to allocate,
# which the sanitizer's allocator reports as an error instead of refusing;
# and a bound on a child's resident memory, which the sanitizer's shadow
# memory of that child (built the same way) outgrows.
# The suite runs as shards side by side (at most 6: each instrumented
# process takes a few hundred MiB more than its plain twin).
# Threads left running are not reported: a second stop request ends the
# command line at once, by design, with its job's threads still there, and
# the report then turned its exit status into the sanitizer's own now and
# then; a std::thread cannot be left unjoined otherwise without ending the
# program.
TSAN_EXCLUDED = Image32Test.ValidityFollowsDimensionsAndLimit:BoundsTest.SparseIndexIsRefusedOrReadWithinTheMemoryLimit
TSAN_SHARDS ?= $(shell n=$(JOBS); [ $$n -gt 6 ] && n=6; echo $$n)
tsan:
	@$(MAKE) --no-print-directory build BUILD=build-tsan PROFILE=test TESTING=ON \
	  CMAKE_ARGS="-DQM_SANITIZE=thread -DQM_BUILD_BENCH=OFF -DQM_BUILD_APP=OFF $(CMAKE_ARGS)"
	@TSAN_OPTIONS=halt_on_error=1:report_thread_leaks=0 bash tools/run_shards.sh $(TSAN_SHARDS) \
	  build-tsan/tests/core_tests --gtest_brief=1 --gtest_filter='-$(TSAN_EXCLUDED)'

# Micro benchmarks and the end-to-end comparison (writes about 2 GiB in
# bench-out/, removed afterwards).
bench: PROFILE = bench
bench: TESTING = ON
bench: BENCH = ON
bench: build
	@bash bench/run_bench.sh $(BUILD)

# The Debian packages, quillmoor (the command line) and quillmoor-converter
# (the window) with their -dbgsym packages, built by dpkg-buildpackage from
# a copy of the tree and checked by lintian, which fails the target on any
# error or warning: $(PKG_BUILD)/*.deb (tools/package.sh).
package: PROFILE = package
package: deps
	@JOBS=$(JOBS) bash tools/package.sh build $(PKG_BUILD)

# The packages built twice, in two folders of different names and depths,
# and compared bit for bit (tools/package.sh; the tests are left out of
# these two builds, since they change nothing that is packaged).
reproducible-check: PROFILE = package
reproducible-check: deps
	@JOBS=$(JOBS) bash tools/package.sh reproducible $(PKG_BUILD)

# The Windows programs, cross-built with mingw-w64 in build-win/ and tested
# under wine (see tools/win/). `win` packs dist/quillmoor-VERSION-win64.zip
# and builds the installer dist/quillmoor-VERSION-setup.exe (the sample
# archives in both are made by this machine's build); `win-test` also runs
# the tests under wine, compares the sample conversions of both builds and
# takes the installer through an install and an uninstall. The Linux targets
# above need none of it.
.PHONY: win-deps win win-test
win-deps:
	@bash tools/win/install-deps.sh

win: win-deps configure
	@CMAKE_ARGS="$(CMAKE_ARGS)" JOBS=$(JOBS) bash tools/win/build.sh build $(BUILD)

# The toolchain check also proves the wine prefix's Japanese font settings.
# Each checkout tests in a wine prefix of its own (made on first use): a wine
# session shared with another checkout's run, on another display, makes the
# window tests fail to create their dialogs.
win-test: export QM_WINEPREFIX ?= $(or $(XDG_CACHE_HOME),$(HOME)/.cache)/quillmoor/wine64-$(shell pwd | sha1sum | cut -c1-8)
win-test: win-deps configure
	@CMAKE_ARGS="$(CMAKE_ARGS)" JOBS=$(JOBS) bash tools/win/build.sh test $(BUILD)
	@bash tools/win/check-toolchain.sh test

clean:
	rm -rf build build-asan build-tsan build-win dist $(PKG_BUILD)
