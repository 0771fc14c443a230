# What makes the build fast: a compiler cache shared by every checkout of the
# tree and a fast linker.

option(KESTRY_CCACHE "Compile through ccache when it is installed" ON)
option(KESTRY_FAST_LINKER "Link with lld (Clang) or mold (GCC) when installed" ON)

# ccache hashes paths relative to the source root and leaves the working
# directory out, so a fresh clone in another folder hits what a build of the
# work tree stored, debug information included. Precompiled headers only with
# Clang (see kestry_precompile in KestryModule.cmake): ccache then hashes the
# image's contents, and the sloppiness lets it take an image made during the
# build and the macros it defines.
if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  set(kestry_default_pch ON)
else()
  set(kestry_default_pch OFF)
endif()
option(KESTRY_PCH "Precompile the common headers of the heaviest targets (Clang)" ${kestry_default_pch})
find_program(KESTRY_CCACHE_PROGRAM ccache)
if(KESTRY_CCACHE AND KESTRY_CCACHE_PROGRAM)
  set(KESTRY_LAUNCHER
      "${CMAKE_COMMAND}" -E env
      "CCACHE_BASEDIR=${CMAKE_SOURCE_DIR}"
      CCACHE_NOHASHDIR=true
      CCACHE_SLOPPINESS=pch_defines,time_macros,include_file_mtime,include_file_ctime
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

# Ninja starts one compile per core, and a unity batch of tests takes up to
# 3 GB under GCC -O3 (1.8 GB unoptimised with the sanitizers, 1.5 GB with
# Clang), so on many cores and 24 GiB the default build would exhaust memory.
# The compiles and links run in pools sized from the machine's memory instead:
# KESTRY_BUILD_MEMORY_MB is what the build may use (four fifths of the machine
# by default), a compile is charged KESTRY_COMPILE_MEMORY_MB and a link
# KESTRY_LINK_MEMORY_MB. Ninja's own -j still caps both pools.
if(CMAKE_GENERATOR MATCHES "Ninja")
  cmake_host_system_information(RESULT kestry_total_mb QUERY TOTAL_PHYSICAL_MEMORY)
  math(EXPR kestry_default_budget "${kestry_total_mb} * 4 / 5")
  string(TOUPPER "${CMAKE_BUILD_TYPE}" kestry_build_type)
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_FLAGS_${kestry_build_type} MATCHES "-O[23s]")
    set(kestry_default_compile 2600)
  elseif(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    set(kestry_default_compile 1800)
  else()
    set(kestry_default_compile 1500)
  endif()
  set(KESTRY_BUILD_MEMORY_MB ${kestry_default_budget} CACHE STRING "Memory the compiles and links may use at once")
  set(KESTRY_COMPILE_MEMORY_MB ${kestry_default_compile} CACHE STRING "Memory charged to one compile")
  set(KESTRY_LINK_MEMORY_MB 2000 CACHE STRING "Memory charged to one link")
  # A quarter of the budget goes to links, the rest to compiles; one of each at least.
  math(EXPR kestry_link_jobs "${KESTRY_BUILD_MEMORY_MB} / 4 / ${KESTRY_LINK_MEMORY_MB}")
  if(kestry_link_jobs LESS 1)
    set(kestry_link_jobs 1)
  endif()
  math(EXPR kestry_compile_jobs
       "(${KESTRY_BUILD_MEMORY_MB} - ${kestry_link_jobs} * ${KESTRY_LINK_MEMORY_MB}) / ${KESTRY_COMPILE_MEMORY_MB}")
  if(kestry_compile_jobs LESS 1)
    set(kestry_compile_jobs 1)
  endif()
  set_property(GLOBAL APPEND PROPERTY JOB_POOLS
               kestry_compile=${kestry_compile_jobs} kestry_link=${kestry_link_jobs})
  set(CMAKE_JOB_POOL_COMPILE kestry_compile)
  set(CMAKE_JOB_POOL_LINK kestry_link)
  message(STATUS "Job pools for ${KESTRY_BUILD_MEMORY_MB} MB: ${kestry_compile_jobs} compiles, ${kestry_link_jobs} links")
endif()
