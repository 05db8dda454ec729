# Cross build for 32-bit x86 Linux (Debian's g++-i686-linux-gnu), run under
# qemu-user: `make test-i686` (mk/i686.mk).
#
# The code generation of the 32-bit Windows program: doubles and singles in
# SSE registers, double-extended arithmetic on the x87 unit. The kernels here
# cannot start 32-bit programs and Wine cannot run that program's tests, so
# this build is where its arithmetic is checked.
#
# Static executables, so the emulator needs no 32-bit libraries at run time.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR i686)

set(CMAKE_C_COMPILER i686-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER i686-linux-gnu-g++)
set(CMAKE_CXX_FLAGS_INIT "-msse2 -mfpmath=sse")

# Libraries, headers and packages (GoogleTest built for i686 among them, see
# PHM210_TARGET_PREFIX) only from the target's trees; programs from the build
# machine.
set(CMAKE_FIND_ROOT_PATH /usr/i686-linux-gnu ${PHM210_TARGET_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_EXE_LINKER_FLAGS_INIT -static)

# CTest runs test executables (and lists GoogleTest cases) through it.
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-i386)
