# Cross build for 32-bit Windows with the posix-threads flavour of mingw-w64.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR i686)

set(CMAKE_C_COMPILER i686-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER i686-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER i686-w64-mingw32-windres)

set(CMAKE_FIND_ROOT_PATH /usr/i686-w64-mingw32)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)

# Windows calls our callbacks with only 4-byte stack alignment, hence -mstackrealign.
# The crash reporter reads DWARF 4 through the debug-help library, not DWARF 5.
set(LODESTAR_ARCH_FLAGS "-msse2 -mfpmath=sse -mstackrealign -gdwarf-4 -fno-omit-frame-pointer")
set(CMAKE_C_FLAGS_INIT "${LODESTAR_ARCH_FLAGS}")
# Plain global new hands out 4-byte aligned blocks; every type that needs more alignment must
# therefore go through the aligned form of operator new, which the compiler only calls for types
# aligned above the default new alignment.
set(CMAKE_CXX_FLAGS_INIT "${LODESTAR_ARCH_FLAGS} -faligned-new=4")
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
