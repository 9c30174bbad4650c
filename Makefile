# The two commands of the README do all the set-up on a fresh Debian 12 machine:
#   make run    installs what is missing, builds, and runs examples/hello.zuv
#   make test   installs what is missing, builds, and runs every test
BUILD ?= build
SANITIZE_BUILD ?= build-sanitize
JOBS ?= $(shell nproc)

.PHONY: all setup build run test sanitize bench clean

all: build

setup:
	./tools/install-deps

build: setup
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo
	cmake --build $(BUILD) -j$(JOBS)

run: build
	$(BUILD)/zuv examples/hello.zuv

test: build
	ctest --test-dir $(BUILD) --output-on-failure -j$(JOBS)

# The unit and end-to-end tests again, built with AddressSanitizer and UBSan; any report fails.
sanitize: setup
	cmake -S . -B $(SANITIZE_BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZUV_SANITIZE=ON -DZUV_BENCHMARKS=OFF
	cmake --build $(SANITIZE_BUILD) -j$(JOBS)
	ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
	  ctest --test-dir $(SANITIZE_BUILD) --output-on-failure -j$(JOBS)

bench: build
	$(BUILD)/bench/zuv_bench

clean:
	rm -rf $(BUILD) $(SANITIZE_BUILD)
