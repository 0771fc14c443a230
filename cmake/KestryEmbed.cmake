# Files compiled into the program as bytes (the asset system's embedded files).
#
# kestry_embed_files(<target> BASE <folder> FILES <file>...)
# For each file, generates at build time the header
#   <binary dir>/embedded/<target>/<path of the file below BASE>.hpp
# holding `inline constexpr std::array<std::uint8_t, N> <symbol>{...};` in
# namespace `kestry_embedded`, where <symbol> is that relative path with every
# character other than a letter or digit replaced by '_' ("render/mesh.wgsl"
# gives render_mesh_wgsl). The target includes it as "render/mesh.wgsl.hpp" and
# is rebuilt when a file changes. BASE is the module's `src` folder (or one
# below it), which is where embedded files live beside the code that registers
# them.
set(KESTRY_EMBED_SCRIPT "${CMAKE_CURRENT_LIST_DIR}/kestry_embed_file.cmake")

function(kestry_embed_files target)
  cmake_parse_arguments(ARG "" "BASE" "FILES" ${ARGN})
  get_filename_component(base "${ARG_BASE}" ABSOLUTE)
  set(out_root "${CMAKE_CURRENT_BINARY_DIR}/embedded/${target}")
  set(outputs)
  foreach(file IN LISTS ARG_FILES)
    get_filename_component(input "${file}" ABSOLUTE)
    file(RELATIVE_PATH relative "${base}" "${input}")
    if(relative MATCHES "^\\.\\./")
      message(FATAL_ERROR "kestry_embed_files: ${file} is not below ${ARG_BASE}")
    endif()
    string(MAKE_C_IDENTIFIER "${relative}" symbol)
    set(output "${out_root}/${relative}.hpp")
    add_custom_command(OUTPUT "${output}"
      COMMAND "${CMAKE_COMMAND}" "-DINPUT=${input}" "-DOUTPUT=${output}" "-DSYMBOL=${symbol}"
              -P "${KESTRY_EMBED_SCRIPT}"
      DEPENDS "${input}" "${KESTRY_EMBED_SCRIPT}"
      COMMENT "Embedding ${relative}"
      VERBATIM)
    list(APPEND outputs "${output}")
  endforeach()
  target_sources(${target} PRIVATE ${outputs})
  target_include_directories(${target} PRIVATE "${out_root}")
endfunction()
