# 32-bit x86 Linux with x87 floating point, run under qemu-i386: the
# arithmetic of the shipped 32-bit Windows program, testable on a 64-bit host.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR i686)
set(CMAKE_C_COMPILER gcc)
set(CMAKE_CXX_COMPILER g++)
set(CMAKE_C_FLAGS_INIT "-m32 -mfpmath=387 -march=i686")
set(CMAKE_CXX_FLAGS_INIT "-m32 -mfpmath=387 -march=i686")
set(CMAKE_EXE_LINKER_FLAGS_INIT "-m32 -static")
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-i386)
