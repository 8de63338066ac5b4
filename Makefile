# The README's commands. Every target that builds first installs what is missing.
BUILD      ?= build
ASAN_BUILD ?= build-asan
BUILD_TYPE ?= RelWithDebInfo
CMAKE_ARGS ?=

.PHONY: all deps configure build test check asan-build format-check run gui tour install uninstall \
        package bench fuzz clean

all: build

# SKIP_DEPS=1 leaves the package check out, on a machine known to have everything.
SKIP_DEPS ?=
deps:
	@[ -n "$(SKIP_DEPS)" ] || scripts/install-deps.sh

configure: deps
	@mkdir -p $(BUILD)
	@cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=$(BUILD_TYPE) $(CMAKE_ARGS) > $(BUILD)/configure.log 2>&1 \
	  || { cat $(BUILD)/configure.log; exit 1; }
	@grep -E 'Warning|skipped' $(BUILD)/configure.log || true

build: configure
	@cmake --build $(BUILD) --parallel

# Every test twice: the ordinary build (GCC), then the same tests under AddressSanitizer and
# UndefinedBehaviorSanitizer built by clang (any finding fails the run), so that two compilers
# check every change. Both builds take warnings as errors, and the sources must be formatted as
# .clang-format says.
test: CMAKE_ARGS += -DTONWRIT_WERROR=ON
test: format-check build
	@cd $(BUILD) && ctest --output-on-failure --parallel 2
	@$(MAKE) --no-print-directory asan-build CMAKE_ARGS="$(CMAKE_ARGS)"
	@cd $(ASAN_BUILD) && ASAN_OPTIONS=detect_leaks=1:abort_on_error=0 \
	  UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 ctest --output-on-failure --parallel 2

# The plain tests alone, without the sanitizer build.
check: CMAKE_ARGS += -DTONWRIT_WERROR=ON
check: format-check build
	@cd $(BUILD) && ctest --output-on-failure --parallel 2

format-check: deps
	@scripts/check-format.sh

# Clang, warnings as errors: the second compiler's view of every change.
asan-build: deps
	@mkdir -p $(ASAN_BUILD)
	@cmake -S . -B $(ASAN_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTONWRIT_SANITIZE=ON \
	  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DTONWRIT_WERROR=ON \
	  $(CMAKE_ARGS) > $(ASAN_BUILD)/configure.log 2>&1 || { cat $(ASAN_BUILD)/configure.log; exit 1; }
	@cmake --build $(ASAN_BUILD) --parallel

run: build
	@scripts/run-example.sh $(BUILD)

gui: build
	@$(BUILD)/src/ui/tonwrit

# The desktop program driven by keys under a virtual X server, as a user works with it; the
# screenshots of each step land in TOUR_SHOTS.
TOUR_SHOTS ?= $(BUILD)/tour
tour: build
	@scripts/desktop-tour.sh $(BUILD) $(TOUR_SHOTS)

# Installs under PREFIX (inside DESTDIR when given); the Debian package lands in $(BUILD).
PREFIX ?= /usr/local
# Builds nothing itself, so that `sudo make install` leaves the build folder to its owner.
install:
	@test -f $(BUILD)/cmake_install.cmake || { echo "nothing built in $(BUILD): run make first"; exit 1; }
	@DESTDIR="$(DESTDIR)" cmake --install $(BUILD) --prefix "$(PREFIX)"

# Removes what the last `make install` put in place (CMake lists it in install_manifest.txt).
uninstall:
	@test -f $(BUILD)/install_manifest.txt || { echo "nothing installed from $(BUILD)"; exit 1; }
	@tr '\n' '\0' < $(BUILD)/install_manifest.txt | xargs -0 rm -fv
	@if [ -z "$(DESTDIR)" ]; then \
	  update-mime-database "$(PREFIX)/share/mime" 2>/dev/null; \
	  update-desktop-database -q "$(PREFIX)/share/applications" 2>/dev/null; \
	  gtk-update-icon-cache -q -t -f "$(PREFIX)/share/icons/hicolor" 2>/dev/null; true; fi
	@tr '\n' '\0' < $(BUILD)/install_manifest.txt | xargs -0 -n 1 dirname | sort -ru | \
	  tr '\n' '\0' | xargs -0 rmdir --ignore-fail-on-non-empty

package: build
	@cmake --build $(BUILD) --target package

# Release build; micro-benchmarks, then whole conversions against the physical reference.
bench: deps
	@mkdir -p build-release
	@cmake -S . -B build-release -G Ninja -DCMAKE_BUILD_TYPE=Release -DTONWRIT_BUILD_BENCH=ON \
	  -DTONWRIT_BUILD_TESTS=OFF -DTONWRIT_BUILD_GUI=ON > build-release/configure.log
	@cmake --build build-release --parallel --target tonwrit-cli tonwrit-textgen \
	  tonwrit-reference-write tonwrit-microbench tonwrit-rollbench tonwrit-pagebench \
	  $$(cmake --build build-release --target help | grep -qw tonwrit-notesbench && echo tonwrit-notesbench)
	@build-release/bench/tonwrit-microbench
	@scripts/bench.sh build-release

# libFuzzer with clang: each target for FUZZ_SECONDS, starting from (and adding to) a copy of
# its checked-in corpus; findings land in build-fuzz/findings.
FUZZ_SECONDS ?= 180
fuzz: deps
	@mkdir -p build-fuzz
	@CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DTONWRIT_FUZZ=ON -DTONWRIT_SANITIZE=ON -DTONWRIT_BUILD_GUI=OFF \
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
	rm -rf $(BUILD) $(ASAN_BUILD) build-release build-fuzz
