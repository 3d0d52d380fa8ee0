set(CMAKE_C_COMPILER ${RZ_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${RZ_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${RZ_MINGW_TRIPLE}-windres)
set(CMAKE_FIND_ROOT_PATH /usr/${RZ_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# Static: the program must start on a shop's machine without any mingw DLL beside it.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
# The compilers' "-posix" names hide the binutils prefix from CMake's own search.
set(CMAKE_OBJCOPY ${RZ_MINGW_TRIPLE}-objcopy CACHE FILEPATH "objcopy of the mingw-w64 binutils")
set(CMAKE_STRIP ${RZ_MINGW_TRIPLE}-strip CACHE FILEPATH "strip of the mingw-w64 binutils")
