# mosaro_internal_files(<program> <folder>)
# Builds every file of <folder> (dot files left out) into <program>'s own
# sources: a generated .cpp holding the bytes and the table that the
# internal-file manager reads, plus "internalfiles.list", the list of the
# files it was built from. Nothing goes through a static library, so each
# program carries exactly its own set.
#
# Run with -P, the same file writes that .cpp (OUT, FILES joined by "|",
# ROOT for the list's relative paths).

if(CMAKE_SCRIPT_MODE_FILE)
  string(REPLACE "|" ";" _files "${FILES}")
  set(_body "// Generated from the program's internal files; do not edit.\n#include \"internalFiles.h\"\n\nnamespace mosaro {\nnamespace {\n\n")
  set(_table "")
  set(_list "")
  set(_n 0)
  foreach(_f IN LISTS _files)
    if(_f STREQUAL "")
      continue()
    endif()
    get_filename_component(_name "${_f}" NAME)
    file(RELATIVE_PATH _rel "${ROOT}" "${_f}")
    string(APPEND _list "${_rel}\n")
    file(READ "${_f}" _hex HEX)
    string(LENGTH "${_hex}" _len)
    math(EXPR _size "${_len} / 2")
    string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," _bytes "${_hex}")
    string(APPEND _body "const unsigned char file${_n}[] = {${_bytes}0};\n")
    string(APPEND _table "    {\"${_name}\", file${_n}, ${_size}},\n")
    math(EXPR _n "${_n} + 1")
  endforeach()
  string(HEX "${_list}" _hex)
  string(LENGTH "${_list}" _size)
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," _bytes "${_hex}")
  string(APPEND _body "const unsigned char fileList[] = {${_bytes}0};\n")
  string(APPEND _table "    {\"internalfiles.list\", fileList, ${_size}},\n")
  math(EXPR _count "${_n} + 1")
  string(APPEND _body "\nconst TInternalFile files[] = {\n${_table}};\n\n}  // namespace\n\n")
  string(APPEND _body "extern const TInternalFileTable mosaroInternalFileTable = {files, ${_count}};\n\n}  // namespace mosaro\n")
  file(WRITE "${OUT}.tmp" "${_body}")
  file(RENAME "${OUT}.tmp" "${OUT}")
  return()
endif()

set(MOSARO_INTERNAL_FILES_SCRIPT ${CMAKE_CURRENT_LIST_FILE})

function(mosaro_internal_files program folder)
  if(NOT TARGET ${program})
    return()
  endif()
  file(GLOB _files CONFIGURE_DEPENDS ${folder}/*)
  list(FILTER _files EXCLUDE REGEX "/\\.[^/]*$")
  list(SORT _files)
  list(JOIN _files "|" _joined)
  set(_out ${CMAKE_CURRENT_BINARY_DIR}/${program}_internalFiles.cpp)
  add_custom_command(OUTPUT ${_out}
    COMMAND ${CMAKE_COMMAND} -DOUT=${_out} -DFILES=${_joined} -DROOT=${CMAKE_SOURCE_DIR}
            -P ${MOSARO_INTERNAL_FILES_SCRIPT}
    DEPENDS ${_files} ${MOSARO_INTERNAL_FILES_SCRIPT}
    COMMENT "Internal files of ${program}"
    VERBATIM)
  target_sources(${program} PRIVATE ${_out})
endfunction()
