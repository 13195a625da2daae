# Cross-building for 64-bit Arm Linux on Debian with g++-aarch64-linux-gnu and
# multiarch arm64 packages (dpkg --add-architecture arm64; apt-get install
# libjpeg62-turbo-dev:arm64, and libgtest-dev:arm64 libstb-dev:arm64 for the
# tests):
#   cmake -S . -B build-arm64 -DCMAKE_TOOLCHAIN_FILE=cmake/toolchains/aarch64-linux-gnu.cmake
# With qemu-user installed, programs built here run through qemu-aarch64, for
# the test discovery at build time and for ctest.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(TAMSEL_TARGET_TRIPLET aarch64-linux-gnu)

set(CMAKE_C_COMPILER ${TAMSEL_TARGET_TRIPLET}-gcc)
set(CMAKE_CXX_COMPILER ${TAMSEL_TARGET_TRIPLET}-g++)
# The compilers search the multiarch directories (/usr/include/aarch64-linux-gnu,
# /usr/lib/aarch64-linux-gnu) themselves; CMake is told the same for find_*.
set(CMAKE_LIBRARY_ARCHITECTURE ${TAMSEL_TARGET_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
# pkg-config reads the arm64 .pc files only.
set(ENV{PKG_CONFIG_LIBDIR}
    /usr/lib/${TAMSEL_TARGET_TRIPLET}/pkgconfig:/usr/share/pkgconfig)

# The C library and loader of the cross compiler live under this prefix.
set(TAMSEL_TARGET_SYSROOT /usr/${TAMSEL_TARGET_TRIPLET})
find_program(TAMSEL_QEMU qemu-aarch64)
if(TAMSEL_QEMU)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${TAMSEL_QEMU} -L ${TAMSEL_TARGET_SYSROOT})
endif()
