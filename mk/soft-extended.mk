# Other arithmetic (other processors: mk/cross-linux.mk):
#   make test-soft-extended       the driver's suites on the software
#                                 double-extended type (forced on x86-64)
#   make test-soft-extended-long  the comparison of that type with the x87
#                                 unit on 100 million operands per operation
#   make bench-extended           the numbers benchmark on the x87 type and
#                                 on the software type, one after the other
SOFT_EXTENDED_DIR ?= build-soft-extended
LONG_RUN_OPERANDS ?= 100000000

.PHONY: test-soft-extended test-soft-extended-long bench-extended

# The driver and its tests only: the type is the driver's arithmetic (its
# replies read and its values written), which the driver's suites cover
# whole; the companion computes in double, and its suites run in the main
# build, under the sanitizers and on Windows.
$(SOFT_EXTENDED_DIR)/CMakeCache.txt:
	$(call configure,$(SOFT_EXTENDED_DIR),-DPHM210_SOFT_EXTENDED=ON -DPHM210_BUILD_LAB=OFF)

test-soft-extended: $(SOFT_EXTENDED_DIR)/CMakeCache.txt
	@$(ensure_packages) build test
	cmake --build $(SOFT_EXTENDED_DIR) -j $(JOBS)
	cd $(SOFT_EXTENDED_DIR) && ctest --output-on-failure -j $(TEST_JOBS)

test-soft-extended-long: $(BUILD_DIR)/CMakeCache.txt
	cmake --build $(BUILD_DIR) -j $(JOBS) --target extended_differential_test
	PHM210_DIFFERENTIAL_OPERANDS=$(LONG_RUN_OPERANDS) \
	  $(BUILD_DIR)/tests/numbers/extended_differential_test

bench-extended: $(BENCH_DIR)/CMakeCache.txt
	cmake --build $(BENCH_DIR) -j $(JOBS) --target numbers_bench \
	  numbers_bench_software
	$(BENCH_DIR)/bench/numbers_bench
	$(BENCH_DIR)/bench/numbers_bench_software
