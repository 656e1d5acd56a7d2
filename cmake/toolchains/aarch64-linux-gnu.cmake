# Cross build for 64-bit ARM Linux (arm64) with Debian's cross toolchain
# (crossbuild-essential-arm64) and the arm64 libraries installed beside the
# machine's own through multiarch (dpkg --add-architecture arm64): no sysroot,
# the cross compiler and pkg-config look in the multiarch folders. Programs
# built here run on an x86 machine through qemu-user.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(CMAKE_LIBRARY_ARCHITECTURE aarch64-linux-gnu)

set(CMAKE_C_COMPILER aarch64-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)
set(PKG_CONFIG_EXECUTABLE aarch64-linux-gnu-pkg-config CACHE FILEPATH "pkg-config for arm64's .pc files")

# add_test() and the test discovery run the arm64 programs through the emulator.
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-aarch64 CACHE STRING "Runs arm64 programs on the build machine")
