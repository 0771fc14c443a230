# What makes the build fast: a compiler cache shared by every checkout of the
# tree and a fast linker.

option(KESTRY_CCACHE "Compile through ccache when it is installed" ON)
option(KESTRY_FAST_LINKER "Link with lld (Clang) or mold (GCC) when installed" ON)

# ccache hashes paths relative to the source root and leaves the working
# directory out, so a fresh clone in another folder hits what a build of the
# work tree stored, debug information included. No precompiled headers: GCC
# writes a different one on every run, and each file that loads a rebuilt one
# misses the cache; they saved a few per cent of a file's time.
find_program(KESTRY_CCACHE_PROGRAM ccache)
if(KESTRY_CCACHE AND KESTRY_CCACHE_PROGRAM)
  set(KESTRY_LAUNCHER
      "${CMAKE_COMMAND}" -E env
      "CCACHE_BASEDIR=${CMAKE_SOURCE_DIR}"
      CCACHE_NOHASHDIR=true
      "${KESTRY_CCACHE_PROGRAM}")
  set(CMAKE_C_COMPILER_LAUNCHER ${KESTRY_LAUNCHER})
  set(CMAKE_CXX_COMPILER_LAUNCHER ${KESTRY_LAUNCHER})
  message(STATUS "Compiling through ${KESTRY_CCACHE_PROGRAM}")
endif()

# Clang builds link with its own linker, lld, as fast as mold here: mold 1.10
# (Debian 12's) spins for ever on some links of objects that carry the fuzzer's
# coverage instrumentation (the shader composer's tests in the dev build).
# KESTRY_LINKER says which one links: mold, lld or the compiler's default.
find_program(KESTRY_MOLD_PROGRAM ld.mold)
find_program(KESTRY_LLD_PROGRAM NAMES ld.lld-14 ld.lld)
set(KESTRY_LINKER "")
if(KESTRY_FAST_LINKER AND CMAKE_CXX_COMPILER_ID STREQUAL "Clang" AND KESTRY_LLD_PROGRAM)
  add_link_options(--ld-path=${KESTRY_LLD_PROGRAM})
  set(KESTRY_LINKER lld)
elseif(KESTRY_FAST_LINKER AND KESTRY_MOLD_PROGRAM)
  add_link_options(-fuse-ld=mold)
  set(KESTRY_LINKER mold)
endif()
if(KESTRY_LINKER)
  message(STATUS "Linking with ${KESTRY_LINKER}")
endif()
