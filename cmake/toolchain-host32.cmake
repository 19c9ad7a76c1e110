# The host leg: the portable code and its tests built for 32-bit Linux with the same SSE math as
# the target, under AddressSanitizer and UndefinedBehaviorSanitizer.
set(CMAKE_C_COMPILER gcc)
set(CMAKE_CXX_COMPILER g++)
set(LODESTAR_HOST_FLAGS "-m32 -msse2 -mfpmath=sse -g -fno-omit-frame-pointer -fsanitize=address,undefined -fno-sanitize-recover=undefined")
set(CMAKE_C_FLAGS_INIT "${LODESTAR_HOST_FLAGS}")
set(CMAKE_CXX_FLAGS_INIT "${LODESTAR_HOST_FLAGS}")
set(CMAKE_EXE_LINKER_FLAGS_INIT "-m32 -fsanitize=address,undefined -pthread")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-m32 -fsanitize=address,undefined -pthread")
set(LODESTAR_HOST_LEG ON)
