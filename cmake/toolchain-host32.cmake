# The host leg: the portable code and its tests built for 32-bit Linux with the same SSE math as
# the target, under AddressSanitizer and UndefinedBehaviorSanitizer.
set(CMAKE_C_COMPILER gcc)
set(CMAKE_CXX_COMPILER g++)
set(LODESTAR_HOST_FLAGS "-m32 -msse2 -mfpmath=sse -g -fno-omit-frame-pointer -fsanitize=address,undefined -fno-sanitize-recover=undefined")
set(CMAKE_C_FLAGS_INIT "${LODESTAR_HOST_FLAGS}")
# Plain global new hands out 4-byte aligned blocks; every type that needs more alignment must
# therefore go through the aligned form of operator new, which the compiler only calls for types
# aligned above the default new alignment.
set(CMAKE_CXX_FLAGS_INIT "${LODESTAR_HOST_FLAGS} -faligned-new=4")
set(CMAKE_EXE_LINKER_FLAGS_INIT "-m32 -fsanitize=address,undefined -pthread")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-m32 -fsanitize=address,undefined -pthread")
set(LODESTAR_HOST_LEG ON)
