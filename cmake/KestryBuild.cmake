# What makes the build fast: a compiler cache shared by every checkout of the
# tree and a fast linker.

option(KESTRY_CCACHE "Compile through ccache when it is installed" ON)
option(KESTRY_MOLD "Link with mold when it is installed" ON)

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

find_program(KESTRY_MOLD_PROGRAM ld.mold)
if(KESTRY_MOLD AND KESTRY_MOLD_PROGRAM)
  add_link_options(-fuse-ld=mold)
  message(STATUS "Linking with ${KESTRY_MOLD_PROGRAM}")
endif()
