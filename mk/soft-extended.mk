# Other arithmetic (other processors: mk/cross-linux.mk):
#   make test-soft-extended       the whole suite on the software
#                                 double-extended type (forced on x86-64)
#   make test-soft-extended-long  the comparison of that type with the x87
#                                 unit on 100 million operands per operation
#   make bench-extended           the numbers benchmark on the x87 type and
#                                 on the software type, one after the other
SOFT_EXTENDED_DIR ?= build-soft-extended
LONG_RUN_OPERANDS ?= 100000000

.PHONY: test-soft-extended test-soft-extended-long bench-extended

$(SOFT_EXTENDED_DIR)/CMakeCache.txt:
	cmake -S . -B $(SOFT_EXTENDED_DIR) -DPHM210_SOFT_EXTENDED=ON

test-soft-extended: $(SOFT_EXTENDED_DIR)/CMakeCache.txt
	cmake --build $(SOFT_EXTENDED_DIR) -j $(JOBS)
	cd $(SOFT_EXTENDED_DIR) && ctest --output-on-failure -j $(JOBS)

test-soft-extended-long: $(BUILD_DIR)/CMakeCache.txt
	cmake --build $(BUILD_DIR) -j $(JOBS) --target extended_differential_test
	PHM210_DIFFERENTIAL_OPERANDS=$(LONG_RUN_OPERANDS) \
	  $(BUILD_DIR)/tests/numbers/extended_differential_test

bench-extended: $(BENCH_DIR)/CMakeCache.txt
	cmake --build $(BENCH_DIR) -j $(JOBS) --target numbers_bench \
	  numbers_bench_software
	$(BENCH_DIR)/bench/numbers_bench
	$(BENCH_DIR)/bench/numbers_bench_software
