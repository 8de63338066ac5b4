# The README's commands. Every target that builds first installs what is missing.
BUILD      ?= build
BUILD_TYPE ?= RelWithDebInfo
CMAKE_ARGS ?=

.PHONY: all deps configure build test run gui clean

all: build

deps:
	@scripts/install-deps.sh

configure: deps
	@cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=$(BUILD_TYPE) $(CMAKE_ARGS) > $(BUILD).configure.log 2>&1 \
	  || { cat $(BUILD).configure.log; exit 1; }
	@grep -E 'Warning|skipped' $(BUILD).configure.log || true

build: configure
	@cmake --build $(BUILD) --parallel

test: build
	@cd $(BUILD) && ctest --output-on-failure --parallel 2

run: build
	@scripts/run-example.sh $(BUILD)

gui: build
	@$(BUILD)/src/ui/tonwrit

clean:
	rm -rf $(BUILD) $(BUILD).configure.log
