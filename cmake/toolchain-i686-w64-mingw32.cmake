# Cross build for 32-bit Windows with MinGW-w64, its programs run under Wine.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86)

# The compilers of the posix thread model: the program runs a large product on
# several std::thread (matrix/column_parts) and GoogleTest needs std::mutex,
# both of which the default win32 model lacks. The static link below keeps the
# thread library inside the executable.
set(MATRIS_MINGW_TRIPLE i686-w64-mingw32)
set(CMAKE_C_COMPILER ${MATRIS_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${MATRIS_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${MATRIS_MINGW_TRIPLE}-windres)

# Libraries and packages come from the target's root only, so the host's
# GoogleTest is never picked up; programs (Python, Wine) come from the host.
set(CMAKE_FIND_ROOT_PATH /usr/${MATRIS_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# One file that runs without the compiler's DLLs beside it.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")

find_program(MATRIS_WINE wine)
if(MATRIS_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${MATRIS_WINE})
endif()
