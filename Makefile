# Thin wrapper around CMake so that the usual commands work from the top.
BUILD_DIR ?= build
BENCH_DIR ?= build-bench
JOBS ?= $(shell nproc)
# Tests at once: four per processor. Most of a suite's time is spent waiting
# (for the simulated meter's replies, a stability window, a program's end),
# not computing, so a processor is shared well by several.
TEST_JOBS ?= $(shell echo $$(( $(JOBS) * 4 )))

.PHONY: all build test run-tests demo bench clean

all: build

$(BUILD_DIR)/CMakeCache.txt:
	$(call configure,$(BUILD_DIR))

# What the build made and what it left out, and why: the configure step
# writes it, and it is said last, where it is seen.
build: $(BUILD_DIR)/CMakeCache.txt
	cmake --build $(BUILD_DIR) -j $(JOBS)
	@cat $(BUILD_DIR)/build-summary.txt

# make demo and make test install the Debian packages they need first (the
# list is tools/setup/debian-packages.txt); PHM210_NO_INSTALL=1 only names
# them.
ensure_packages = BUILD_DIR=$(BUILD_DIR) tools/setup/ensure-packages.sh --for "make $@"
# The same for a further target, named: $(call ensure_packages_for,TARGET) USE...
ensure_packages_for = tools/setup/ensure-packages.sh --for "make $(1)"

# Configures a build directory: $(call configure,DIR,CMAKE ARGUMENTS...).
# A configure that fails (a compiler missing) leaves no half-made directory
# behind, so that the next run configures again instead of stopping at a
# build without a Makefile.
configure = cmake -S . -B $(1) $(2) || { rm -rf $(1); exit 1; }

# A build without GoogleTest has no tests. Before it says so, make test looks
# again, since the package may have been installed since the build was
# configured, and builds the tests when it is found now.
gtest_missing = $(shell \
  if grep -q '^PHM210_GTEST_MISSING:INTERNAL=ON' $(BUILD_DIR)/CMakeCache.txt; then \
    cmake -S . -B $(BUILD_DIR) >/dev/null 2>&1 && \
    grep -q '^PHM210_GTEST_MISSING:INTERNAL=OFF' $(BUILD_DIR)/CMakeCache.txt && \
    cmake --build $(BUILD_DIR) -j $(JOBS) >&2; \
  fi; \
  grep -q '^PHM210_GTEST_MISSING:INTERNAL=ON' $(BUILD_DIR)/CMakeCache.txt && echo yes)

test:
	@$(ensure_packages) build lab test
	@tools/setup/ensure-npm-packages.sh $(BUILD_DIR)
	@$(MAKE) --no-print-directory build
	@$(MAKE) --no-print-directory run-tests

# The tests of a build made already.
run-tests:
	$(if $(gtest_missing),$(error make test: the tests need GoogleTest: install the package libgtest-dev))
	cd $(BUILD_DIR) && ctest --output-on-failure -j $(TEST_JOBS)

# The demo needs the programs only, not the tests.
demo: $(BUILD_DIR)/CMakeCache.txt
	@$(ensure_packages) build lab demo
	cmake --build $(BUILD_DIR) -j $(JOBS) --target programs
	./tools/demo.sh $(BUILD_DIR)

$(BENCH_DIR)/CMakeCache.txt:
	cmake -S . -B $(BENCH_DIR) -DCMAKE_BUILD_TYPE=Release -DPHM210_BUILD_BENCHMARKS=ON -DPHM210_BUILD_TESTS=OFF

bench: $(BENCH_DIR)/CMakeCache.txt
	cmake --build $(BENCH_DIR) -j $(JOBS)
	./bench/run.sh $(BENCH_DIR)

clean:
	rm -rf build*

# Further targets (other platforms, checks), one file per concern.
-include $(sort $(wildcard mk/*.mk))
