# The threads of phm210-lab under ThreadSanitizer (gcc):
#   make test-tsan    the suites of serve (its connections, the overview's
#                     broker thread) and of publishing (the broker's network
#                     thread and the spool), built with -fsanitize=thread
# Only the companion, the simulated meter and those suites are built, at -O1:
# the driver and the other suites have no threads of their own, and the whole
# suite under ThreadSanitizer would double the time of CI for nothing.
TSAN_DIR ?= build-tsan
TSAN_FLAGS := -fsanitize=thread -fno-omit-frame-pointer
# stop_signals_test is left out: it times each end to half a second, and
# under the sanitizer a signal's handler runs late, when the program next
# enters the run-time (once, not at all: a log run went on for ten minutes).
TSAN_TESTS := serve_units_test serve_limits_test serve_e2e_test \
  serve_access_test serve_overview_test mqtt_units_test mqtt_publish_test
# Every report is written to a file of its own (log_path), so that a race in
# a program that a test starts fails the run even where the test does not
# look at that program's status or its error output. halt_on_error: the
# first report ends the program, with a status of its own (66).
TSAN_REPORTS = $(abspath $(TSAN_DIR))/tsan-reports
TSAN_ENV = TSAN_OPTIONS="halt_on_error=1 exitcode=66 second_deadlock_stack=1 \
  log_path=$(TSAN_REPORTS)/report \
  suppressions=$(abspath tools/tsan/suppressions.txt)"

.PHONY: test-tsan

$(TSAN_DIR)/CMakeCache.txt:
	@$(call ensure_packages_for,test-tsan) build lab test tsan
	$(call configure,$(TSAN_DIR),-DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g -DNDEBUG" \
	  -DCMAKE_CXX_FLAGS="$(TSAN_FLAGS)")

# CTest lists every test of the build, and those of the suites not built
# here as NAME_NOT_BUILT: the ones run are those whose command is one of the
# suites above (tools/tsan/select-tests.py gives their numbers).
test-tsan: $(TSAN_DIR)/CMakeCache.txt
	@$(ensure_packages) build lab test tsan
	cmake --build $(TSAN_DIR) -j $(JOBS) --target phm210-lab phm210-sim \
	  $(TSAN_TESTS)
	rm -rf $(TSAN_REPORTS) && mkdir -p $(TSAN_REPORTS)
	status=0; cd $(TSAN_DIR) && tests=$$(python3 $(CURDIR)/tools/tsan/select-tests.py \
	  $(TSAN_TESTS)) && $(TSAN_ENV) ctest --output-on-failure -j $(TEST_JOBS) \
	  -I "$$tests" || status=$$?; \
	  $(CURDIR)/tools/tsan/no-reports.sh $(TSAN_REPORTS) && exit $$status
