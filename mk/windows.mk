# The Windows console program, cross-built with mingw-w64:
#   make windows        build-win32/phm210.exe (i686), build-win64/phm210.exe
#                       and build-win64/phm210-lab.exe
#   make test-windows   checks both, then runs the end-to-end suites against the
#                       x86-64 program under Wine (the i686 one is not run: the
#                       kernels here cannot start 32-bit programs)
WIN32_BUILD_DIR ?= build-win32
WIN64_BUILD_DIR ?= build-win64
WINE_TEST_DIR ?= build-wine-e2e

.PHONY: windows test-windows

# The compilers come first: without them the configure cannot start.
$(WIN32_BUILD_DIR)/CMakeCache.txt:
	@$(call ensure_packages_for,windows) lab windows
	$(call configure,$(WIN32_BUILD_DIR),-DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-i686.cmake)

$(WIN64_BUILD_DIR)/CMakeCache.txt:
	@$(call ensure_packages_for,windows) lab windows
	$(call configure,$(WIN64_BUILD_DIR),-DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake)

# Only the programs: the tools beside them are for the build machine.
windows: $(WIN32_BUILD_DIR)/CMakeCache.txt $(WIN64_BUILD_DIR)/CMakeCache.txt
	@$(ensure_packages) lab windows
	cmake --build $(WIN32_BUILD_DIR) --target phm210 -j $(JOBS)
	cmake --build $(WIN64_BUILD_DIR) --target phm210 phm210-lab -j $(JOBS)

# A native build of the tests and the simulated meter, which drive the
# Windows programs.
# Configured each time, so that a native build made for other reasons (CI
# passes the main one, WINE_TEST_DIR=build) is told the executables too.
test-windows: windows
	@$(ensure_packages) build lab test windows
	cmake -S . -B $(WINE_TEST_DIR) \
	  "-DPHM210_WINDOWS_EXES=pei-i386=$(CURDIR)/$(WIN32_BUILD_DIR)/phm210.exe;pei-x86-64=$(CURDIR)/$(WIN64_BUILD_DIR)/phm210.exe;pei-x86-64=$(CURDIR)/$(WIN64_BUILD_DIR)/phm210-lab.exe"
	cmake --build $(WINE_TEST_DIR) -j $(JOBS) --target \
	  phm210_test meter_faults_test load_test hostile_port_test \
	  resource_limits_test trace_test phm210-sim windows_port_name_test \
	  windows_whole_write_test windows_executable_test lab_wine_test
	cd $(WINE_TEST_DIR)/tests/windows && ctest --output-on-failure -j $(JOBS)
	./tools/wine/run-e2e.sh $(WINE_TEST_DIR) $(WIN64_BUILD_DIR)/phm210.exe \
	  $(WIN64_BUILD_DIR)/phm210-lab.exe
