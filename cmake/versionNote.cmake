# The build's version, written into every program and shared library as the
# ELF note ".note.mosaro.version" (read back by fileVersion() for any file),
# and into the generated header buildVersion.h for a program's own use.
set(_tweak "${PROJECT_VERSION_TWEAK}")
if(_tweak STREQUAL "")
  set(_tweak 0)
endif()
set(MOSARO_VERSION_MAJOR ${PROJECT_VERSION_MAJOR})
set(MOSARO_VERSION_MINOR ${PROJECT_VERSION_MINOR})
set(MOSARO_VERSION_RELEASE ${PROJECT_VERSION_PATCH})
set(MOSARO_VERSION_BUILD ${_tweak})
set(MOSARO_GENERATED_DIR ${CMAKE_BINARY_DIR}/generated)

# mosaro_version_note(<library>): executables and shared libraries that link
# <library> (directly or not) get the note object linked in.
function(mosaro_version_note lib)
  configure_file(${CMAKE_SOURCE_DIR}/cmake/versionNote.c.in ${MOSARO_GENERATED_DIR}/versionNote.c @ONLY)
  configure_file(${CMAKE_SOURCE_DIR}/cmake/buildVersion.h.in ${MOSARO_GENERATED_DIR}/buildVersion.h @ONLY)
  add_library(mosaro_version_note OBJECT ${MOSARO_GENERATED_DIR}/versionNote.c)
  add_dependencies(${lib} mosaro_version_note)
  target_include_directories(${lib} PUBLIC ${MOSARO_GENERATED_DIR})
  target_link_libraries(${lib} INTERFACE
    "$<$<IN_LIST:$<TARGET_PROPERTY:TYPE>,EXECUTABLE;SHARED_LIBRARY;MODULE_LIBRARY>:$<TARGET_OBJECTS:mosaro_version_note>>")
endfunction()
