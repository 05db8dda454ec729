# Other processors, cross-built and run under qemu-user:
#   make test-arm64   64-bit ARM (g++-aarch64-linux-gnu, qemu-aarch64): the
#                     software double-extended type
#   make test-i686    32-bit x86 (g++-i686-linux-gnu, qemu-i386) with the
#                     32-bit Windows program's code generation: SSE for
#                     doubles and singles, the x87 unit for double-extended
# Each runs the unit and end-to-end tests under the emulator; the simulated
# meter runs natively.
GTEST_SOURCE_DIR ?= /usr/src/googletest
# The native side has the flags of the main build, whose programs and tests
# it shares.
CROSS_NATIVE_DIR ?= $(BUILD_DIR)

# The native side: the simulated meter, and the end-to-end tests that start
# programs from several threads at once. Under qemu-user a fork() in a
# multi-threaded program can leave the child waiting forever on a lock of the
# emulator, so such tests hang at random: they run from the native build
# instead, against the emulated program (PHM210_PROGRAM).
CROSS_NATIVE_TARGETS := phm210-sim phm210_test load_test \
  bad_command_lines_test meter_faults_test hostile_port_test
CROSS_THREADED := Load\.|Phm210\.ConcurrentRuns|BadCommandLines\.|MeterFaults\.RepliesNotEndedInTime|HostilePort\.|UnprivilegedRuns\.

ifneq ($(CROSS_NATIVE_DIR),$(BUILD_DIR))
$(CROSS_NATIVE_DIR)/CMakeCache.txt:
	$(call configure,$(CROSS_NATIVE_DIR))
endif

# $(1): the target's name (build-$(1), make test-$(1)); $(2): its toolchain
# file under cmake/; $(3): the emulator.
define CROSS_LINUX_TARGET
$(1)_DIR ?= build-$(1)
$(1)_GTEST_DIR ?= build-$(1)-googletest
$(1)_GTEST_PREFIX = $$(CURDIR)/$$($(1)_GTEST_DIR)/install
$(1)_GTEST_CONFIG = $$($(1)_GTEST_PREFIX)/lib/cmake/GTest/GTestConfig.cmake

.PHONY: test-$(1)

# GoogleTest from Debian's sources, built for the target and installed beside
# the build, where the toolchain file's search finds it.
$$($(1)_GTEST_CONFIG):
	@$$(call ensure_packages_for,test-$(1)) build test cross
	cmake -S $$(GTEST_SOURCE_DIR) -B $$($(1)_GTEST_DIR) \
	  -DCMAKE_TOOLCHAIN_FILE=$$(CURDIR)/cmake/$(2) -DCMAKE_BUILD_TYPE=Release \
	  -DCMAKE_INSTALL_PREFIX=$$($(1)_GTEST_PREFIX)
	cmake --build $$($(1)_GTEST_DIR) -j $$(JOBS)
	cmake --install $$($(1)_GTEST_DIR)

$$($(1)_DIR)/CMakeCache.txt: $$($(1)_GTEST_CONFIG)
	$$(call configure,$$($(1)_DIR),-DCMAKE_TOOLCHAIN_FILE=$$(CURDIR)/cmake/$(2) \
	  -DPHM210_TARGET_PREFIX=$$($(1)_GTEST_PREFIX))

# The programs under test are started through the emulator (by ctest, and by
# the tests through PHM210_LAUNCHER, which needs a full path).
test-$(1): $$($(1)_DIR)/CMakeCache.txt $$(CROSS_NATIVE_DIR)/CMakeCache.txt
	@$$(ensure_packages) build lab test cross
	cmake --build $$(CROSS_NATIVE_DIR) -j $$(JOBS) --target $$(CROSS_NATIVE_TARGETS)
	cmake --build $$($(1)_DIR) -j $$(JOBS)
	cd $$($(1)_DIR) && \
	  PHM210_LAUNCHER="$$$$(command -v $(3))" \
	  PHM210_SIM=$$(CURDIR)/$$(CROSS_NATIVE_DIR)/phm210-sim \
	  ctest --output-on-failure -j $$(JOBS) -E '^($$(CROSS_THREADED))'
	@echo "test-$(1): the tests that start programs from several threads run"
	@echo "  from the native build against the $(1) program: a fork from a"
	@echo "  threaded program under qemu-user can hang on the emulator's lock"
	cd $$(CROSS_NATIVE_DIR) && \
	  PHM210_LAUNCHER="$$$$(command -v $(3))" \
	  PHM210_PROGRAM=$$(CURDIR)/$$($(1)_DIR)/phm210 \
	  ctest --output-on-failure -j $$(JOBS) -R '^($$(CROSS_THREADED))'
endef

$(eval $(call CROSS_LINUX_TARGET,arm64,aarch64-linux-gnu.cmake,qemu-aarch64))
$(eval $(call CROSS_LINUX_TARGET,i686,i686-linux-gnu.cmake,qemu-i386))

# qemu-i386's thread-pointer fault, shown by the smallest program (see its
# source). Status 1 when the fault shows.
.PHONY: qemu-i386-fault
qemu-i386-fault:
	mkdir -p $(i686_DIR)
	i686-linux-gnu-g++ -O2 -static -pthread -o $(i686_DIR)/i386_thread_pointer \
	  tools/qemu/i386_thread_pointer.cpp
	qemu-i386 $(i686_DIR)/i386_thread_pointer
