# Compiles go through ccache when the machine has it (tools/setup.sh installs it): one cache
# outside the clone, beside the machine's cache of the Windows client builds
# (${RZ_CLIENT_CACHE:-~/.cache/rizuviva}/ccache), shared by every preset and every clone of the
# machine. RZ_COMPILER_CACHE=off at configure time builds without it.
#
# A hit must give the object that compiling would: the cache keys on the compiler (its size and
# time), the whole command line and every header's content. Paths under the clone are made
# relative before they are hashed (base folder), and the compiler writes them relative too
# (file prefix map: __FILE__ and the debug information), so that another clone of the same
# sources hits the same entries and its objects name no other clone's folder. A path of the clone
# that a test program builds in (a compile definition) stays in the key: those files miss.
set(RZ_COMPILER_CACHE "$ENV{RZ_COMPILER_CACHE}")
find_program(RZ_CCACHE_PROGRAM ccache)
if(RZ_CCACHE_PROGRAM AND NOT RZ_COMPILER_CACHE STREQUAL "off")
  if(DEFINED ENV{RZ_CLIENT_CACHE} AND NOT "$ENV{RZ_CLIENT_CACHE}" STREQUAL "")
    set(cache_root "$ENV{RZ_CLIENT_CACHE}")
  elseif(DEFINED ENV{XDG_CACHE_HOME} AND NOT "$ENV{XDG_CACHE_HOME}" STREQUAL "")
    set(cache_root "$ENV{XDG_CACHE_HOME}/rizuviva")
  else()
    set(cache_root "$ENV{HOME}/.cache/rizuviva")
  endif()
  # The settings travel with each compile, so that a build started by hand uses them as the test
  # command's does. The size is bounded: the oldest entries go first.
  set(launcher /usr/bin/env "CCACHE_DIR=${cache_root}/ccache"
    "CCACHE_BASEDIR=${PROJECT_SOURCE_DIR}" CCACHE_MAXSIZE=6G CCACHE_COMPRESS=1
    CCACHE_SLOPPINESS=pch_defines,time_macros,include_file_mtime,include_file_ctime
    ${RZ_CCACHE_PROGRAM})
  set(CMAKE_C_COMPILER_LAUNCHER ${launcher})
  set(CMAKE_CXX_COMPILER_LAUNCHER ${launcher})
  message(STATUS "Compiler cache: ${cache_root}/ccache")
endif()
# The clone's folder in no object: __FILE__ and the debug information name files from the clone's
# root, whether or not the cache is used.
add_compile_options("-ffile-prefix-map=${PROJECT_SOURCE_DIR}/=")
