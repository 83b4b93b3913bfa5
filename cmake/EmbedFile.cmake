# ravu_embed_file(TARGET <lib> INPUT <file> FUNCTION <qualified name>)
# Compiles <file> byte for byte into <lib> as a function returning a
# std::string_view, regenerated whenever the file changes.
function(ravu_embed_file)
  cmake_parse_arguments(E "" "TARGET;INPUT;FUNCTION" "" ${ARGN})
  get_filename_component(leaf ${E_INPUT} NAME)
  string(MAKE_C_IDENTIFIER ${leaf} ident)
  set(out ${CMAKE_CURRENT_BINARY_DIR}/embedded_${ident}.cpp)
  add_custom_command(
    OUTPUT ${out}
    COMMAND ${CMAKE_COMMAND} -DINPUT=${E_INPUT} -DOUTPUT=${out} -DFUNCTION=${E_FUNCTION}
            -P ${PROJECT_SOURCE_DIR}/cmake/embed_file_script.cmake
    DEPENDS ${E_INPUT} ${PROJECT_SOURCE_DIR}/cmake/embed_file_script.cmake
    COMMENT "Embedding ${leaf}"
    VERBATIM)
  target_sources(${E_TARGET} PRIVATE ${out})
endfunction()
