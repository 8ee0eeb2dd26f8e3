# Cross build for 64-bit Windows with MinGW-w64. The posix thread model gives std::thread and
# std::mutex; the runtime is linked statically, so every .exe runs on a bare Windows 10 or 11
# with nothing beside it.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(CMAKE_SYSTEM_VERSION 10.0)

set(quillmar_mingw_prefix x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${quillmar_mingw_prefix}-gcc-posix)
set(CMAKE_CXX_COMPILER ${quillmar_mingw_prefix}-g++-posix)
set(CMAKE_RC_COMPILER ${quillmar_mingw_prefix}-windres)
set(CMAKE_AR ${quillmar_mingw_prefix}-ar CACHE FILEPATH "")
set(CMAKE_RANLIB ${quillmar_mingw_prefix}-ranlib CACHE FILEPATH "")

# Only the cross compiler's own tree: nothing of the Linux /usr/include or /usr/lib may leak in.
set(CMAKE_FIND_ROOT_PATH /usr/${quillmar_mingw_prefix})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# libstdc++, libgcc and winpthread go into each executable.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")

