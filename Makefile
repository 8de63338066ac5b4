# The README's commands. Every target that builds first installs what it needs and is missing.
BUILD      ?= build
ASAN_BUILD ?= build-asan
BUILD_TYPE ?= RelWithDebInfo
# Warnings are errors in every build, so that `make run` and `make test` share build/ (a
# compiler newer than the one the code is checked with may warn more: WERROR=OFF).
WERROR     ?= ON
CMAKE_ARGS ?=

.PHONY: all deps configure build test check asan-build release-build format-check run gui tour \
        install uninstall package bench fuzz clean

all: build

# What each target needs (scripts/install-deps.sh --list TARGET tells); SKIP_DEPS=1 leaves the
# package check out, on a machine known to have everything. deps runs once, in the context that
# reaches it first: a target whose prerequisites set their own DEPS names deps first.
SKIP_DEPS ?=
DEPS = build
deps:
	@[ -n "$(SKIP_DEPS)" ] || scripts/install-deps.sh $(DEPS)

configure: deps
	@mkdir -p $(BUILD)
	@cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=$(BUILD_TYPE) -DTONWRIT_WERROR=$(WERROR) \
	  $(CMAKE_ARGS) > $(BUILD)/configure.log 2>&1 || { cat $(BUILD)/configure.log; exit 1; }
	@grep -E 'Warning|skipped' $(BUILD)/configure.log || true

build: configure
	@cmake --build $(BUILD) --parallel

# Every test twice: the ordinary build (GCC), then the same tests under AddressSanitizer and
# UndefinedBehaviorSanitizer built by clang (any finding fails the run), so that two compilers
# check every change; and everything built once more in Release, as it ships. Every build takes
# warnings as errors, and the sources must be formatted as .clang-format says.
test: DEPS = test
test: CMAKE_ARGS += -DTONWRIT_BUILD_TESTS=ON
test: deps format-check build
	@cd $(BUILD) && ctest --output-on-failure --parallel 2
	@$(MAKE) --no-print-directory asan-build SKIP_DEPS=1 CMAKE_ARGS="$(CMAKE_ARGS)"
	@cd $(ASAN_BUILD) && ASAN_OPTIONS=detect_leaks=1:abort_on_error=0 \
	  UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 ctest --output-on-failure --parallel 2
	@$(MAKE) --no-print-directory release-build SKIP_DEPS=1

# The plain tests alone, without the sanitizer and Release builds.
check: DEPS = check
check: CMAKE_ARGS += -DTONWRIT_BUILD_TESTS=ON
check: deps format-check build
	@cd $(BUILD) && ctest --output-on-failure --parallel 2

format-check: DEPS = format
format-check: deps
	@scripts/check-format.sh

# Clang, warnings as errors: the second compiler's view of every change.
asan-build: DEPS = asan
asan-build: deps
	@mkdir -p $(ASAN_BUILD)
	@cmake -S . -B $(ASAN_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTONWRIT_SANITIZE=ON \
	  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DTONWRIT_WERROR=ON \
	  -DTONWRIT_BUILD_TESTS=ON $(CMAKE_ARGS) > $(ASAN_BUILD)/configure.log 2>&1 \
	  || { cat $(ASAN_BUILD)/configure.log; exit 1; }
	@cmake --build $(ASAN_BUILD) --parallel

# The Release build (the optimiser's warnings differ), with the tests and the benchmarks, warnings
# as errors; `make bench` runs in the same folder.
RELEASE_BUILD ?= build-release
RELEASE_CMAKE = cmake -S . -B $(RELEASE_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DTONWRIT_WERROR=$(WERROR) -DTONWRIT_BUILD_BENCH=ON -DTONWRIT_BUILD_GUI=ON
release-build: DEPS = test
release-build: deps
	@mkdir -p $(RELEASE_BUILD)
	@$(RELEASE_CMAKE) -DTONWRIT_BUILD_TESTS=ON > $(RELEASE_BUILD)/configure.log 2>&1 \
	  || { cat $(RELEASE_BUILD)/configure.log; exit 1; }
	@cmake --build $(RELEASE_BUILD) --parallel

run: DEPS = run
run: build
	@scripts/run-example.sh $(BUILD)

gui: DEPS = gui
gui: build
	@$(BUILD)/src/ui/tonwrit

# The desktop program driven by keys under a virtual X server, as a user works with it; the
# screenshots of each step land in TOUR_SHOTS.
TOUR_SHOTS ?= $(BUILD)/tour
tour: DEPS = tour
tour: build
	@scripts/desktop-tour.sh $(BUILD) $(TOUR_SHOTS)

# Installs under PREFIX (inside DESTDIR when given); the Debian package lands in $(BUILD).
PREFIX ?= /usr/local
# Builds nothing itself, so that `sudo make install` leaves the build folder to its owner.
install:
	@DESTDIR="$(DESTDIR)" scripts/install-tree.sh install $(BUILD) "$(PREFIX)"

# Removes what the last `make install` made: its files, the caches it refreshed and the folders
# it created (scripts/install-tree.sh keeps the list in the build folder).
uninstall:
	@DESTDIR="$(DESTDIR)" scripts/install-tree.sh uninstall $(BUILD) "$(PREFIX)"

package: DEPS = package
package: build
	@cmake --build $(BUILD) --target package

# Release build; micro-benchmarks, then whole conversions against the physical reference.
bench: DEPS = bench
bench: deps
	@mkdir -p $(RELEASE_BUILD)
	@$(RELEASE_CMAKE) > $(RELEASE_BUILD)/configure.log 2>&1 || { cat $(RELEASE_BUILD)/configure.log; exit 1; }
	@cmake --build $(RELEASE_BUILD) --parallel --target tonwrit-cli tonwrit-textgen \
	  tonwrit-reference-write tonwrit-microbench tonwrit-rollbench tonwrit-pagebench \
	  $$(cmake --build $(RELEASE_BUILD) --target help | grep -qw tonwrit-notesbench && echo tonwrit-notesbench)
	@$(RELEASE_BUILD)/bench/tonwrit-microbench
	@scripts/bench.sh $(RELEASE_BUILD)

# libFuzzer with clang: each target for FUZZ_SECONDS, starting from (and adding to) a copy of
# its checked-in corpus; findings land in build-fuzz/findings.
FUZZ_SECONDS ?= 180
fuzz: DEPS = fuzz
fuzz: deps
	@mkdir -p build-fuzz
	@CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DTONWRIT_FUZZ=ON -DTONWRIT_SANITIZE=ON -DTONWRIT_BUILD_GUI=OFF -DTONWRIT_BUILD_TESTS=ON \
	  "-DCMAKE_CXX_FLAGS=-fsanitize=fuzzer-no-link" > build-fuzz/configure.log
	@cmake --build build-fuzz --parallel --target tokenizer_fuzz filter_fuzz conversion_fuzz smf_reader_fuzz \
	  smf_excerpt_fuzz
	@mkdir -p build-fuzz/findings
	@for t in tokenizer filter conversion smf_reader smf_excerpt; do \
	  mkdir -p build-fuzz/corpus/$$t && cp -n fuzz/corpus/$$t/* build-fuzz/corpus/$$t/ 2>/dev/null; \
	  echo "fuzzing $$t for $(FUZZ_SECONDS) s"; \
	  build-fuzz/fuzz/$${t}_fuzz -max_total_time=$(FUZZ_SECONDS) -max_len=65536 -timeout=20 \
	    -artifact_prefix=build-fuzz/findings/$$t- build-fuzz/corpus/$$t 2>&1 | tail -n 3 || exit 1; \
	done

clean:
	rm -rf $(BUILD) $(ASAN_BUILD) $(RELEASE_BUILD) build-fuzz
