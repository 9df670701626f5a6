# The two commands a fresh machine needs: `make run` and `make test`.
# Both install what is missing first (tools/install-deps.sh).

BUILD      ?= build
JOBS       ?= $(shell nproc)
CMAKE_ARGS ?=

.PHONY: all deps configure build test run bench asan tsan fuzz clean

all: build

deps:
	@bash tools/install-deps.sh

configure: deps
	@cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo $(CMAKE_ARGS) >/dev/null

build: configure
	@cmake --build $(BUILD) -j $(JOBS)

test: build
	@ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)

run: build
	@bash tools/run.sh $(BUILD)

# The core suite under AddressSanitizer and UndefinedBehaviorSanitizer.
asan:
	@$(MAKE) --no-print-directory test BUILD=build-asan \
	  CMAKE_ARGS="-DQM_SANITIZE=address,undefined -DQM_BUILD_BENCH=OFF -DQM_BUILD_APP=OFF $(CMAKE_ARGS)"

# The threading tests (pause, resume, abort, the log hand-over, the parallel
# pipeline) under ThreadSanitizer.
THREAD_TESTS = Pipeline*:VoiceArchiveTest.Pause*:VoiceArchiveTest.Abort*:PauseGate*:OutputStage*:Cli*Interrupt*
tsan:
	@$(MAKE) --no-print-directory build BUILD=build-tsan \
	  CMAKE_ARGS="-DQM_SANITIZE=thread -DQM_BUILD_BENCH=OFF -DQM_BUILD_APP=OFF $(CMAKE_ARGS)"
	@TSAN_OPTIONS=halt_on_error=1 build-tsan/tests/core_tests --gtest_filter='$(THREAD_TESTS)' 

# Micro benchmarks and the end-to-end comparison (writes about 2 GiB in
# bench-out/, removed afterwards).
bench: build
	@bash bench/run_bench.sh $(BUILD)

clean:
	rm -rf build build-asan build-tsan
