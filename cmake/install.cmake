# Installation the Linux way: every program and its data files in one
# program folder (<prefix>/lib/mosaro4), the services' programs reachable
# from <prefix>/sbin and the window programs from <prefix>/bin, the
# generated units in <prefix>/lib/systemd/system, and a Debian package of
# it all (cpack -G DEB) whose maintainer scripts set up the machine.
# Included last, so every program's target exists.
if(CMAKE_INSTALL_PREFIX_INITIALIZED_TO_DEFAULT)
  set(CMAKE_INSTALL_PREFIX /usr CACHE PATH "Install prefix" FORCE)
endif()
set(MOSARO_PROGRAM_DIR lib/mosaro4)
set(MOSARO_UNIT_DIR lib/systemd/system)
set(MOSARO_SHARE_DIR share/mosaro4)

# <target> <link folder or "-"> [<service name> <display name>]: a program
# that is not built in this tree is left out, so a branch's program joins
# by being built.
set(MOSARO_INSTALLED_PROGRAMS
  "Mosaro4|sbin|mosaro4|Mosaro 4"
  "MR4Help|sbin|mr4help|Mosaro 4 Helper Service"
  "MR4Cfg|bin"
  "MR4Tray|bin"
  "jqvc|-"
  "mosaro-ftpsync|-")

add_executable(mosaro_unit_text ${CMAKE_SOURCE_DIR}/cmake/package/unitText.cpp)
target_link_libraries(mosaro_unit_text PRIVATE mosaro_settings)

set(MOSARO_UNITS "")
set(_installedPrefix "${CMAKE_INSTALL_PREFIX}")
foreach(_entry IN LISTS MOSARO_INSTALLED_PROGRAMS)
  string(REPLACE "|" ";" _fields "${_entry}")
  list(GET _fields 0 _target)
  list(GET _fields 1 _link)
  if(NOT TARGET ${_target})
    continue()
  endif()
  install(TARGETS ${_target} RUNTIME DESTINATION ${MOSARO_PROGRAM_DIR})
  if(NOT _link STREQUAL "-")
    install(CODE "file(MAKE_DIRECTORY \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${_link}\")
      file(CREATE_LINK ../${MOSARO_PROGRAM_DIR}/${_target} \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${_link}/${_target}\" SYMBOLIC)")
  endif()
  list(LENGTH _fields _count)
  if(_count EQUAL 4)
    list(GET _fields 2 _unit)
    list(GET _fields 3 _display)
    set(_unitFile ${CMAKE_BINARY_DIR}/package/${_unit}.service)
    add_custom_command(OUTPUT ${_unitFile}
      COMMAND mosaro_unit_text ${CMAKE_SOURCE_DIR}/cmake/package "/var/lib/Ardentis Mosaro/Mosaro4.ini"
              ${_installedPrefix}/${MOSARO_PROGRAM_DIR}/${_target} ${_unit} "${_display}" mosaro > ${_unitFile}
      DEPENDS mosaro_unit_text ${CMAKE_SOURCE_DIR}/cmake/package/Mosaro4.ini
      COMMENT "Unit ${_unit}.service"
      VERBATIM)
    add_custom_target(mosaro_unit_${_unit} ALL DEPENDS ${_unitFile})
    install(FILES ${_unitFile} DESTINATION ${MOSARO_UNIT_DIR})
    list(APPEND MOSARO_UNITS ${_unit})
  endif()
endforeach()
if(TARGET codevalue)
  install(TARGETS codevalue LIBRARY DESTINATION ${MOSARO_PROGRAM_DIR} NAMELINK_SKIP)
endif()
file(GLOB _programFolderFiles CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/service/programFolder/*)
install(FILES ${_programFolderFiles} DESTINATION ${MOSARO_PROGRAM_DIR})
install(FILES ${CMAKE_SOURCE_DIR}/cmake/package/Mosaro4.ini DESTINATION ${MOSARO_SHARE_DIR})

# The maintainer scripts name the units this build has.
list(JOIN MOSARO_UNITS " " MOSARO_UNITS)
set(MOSARO_SHARE_DIR "${_installedPrefix}/${MOSARO_SHARE_DIR}")
foreach(_script postinst prerm postrm)
  configure_file(${CMAKE_SOURCE_DIR}/cmake/package/${_script}.in ${CMAKE_BINARY_DIR}/package/${_script} @ONLY
    FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
endforeach()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME mosaro4)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "Mosaro 4 administrators <root@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Media library server suite: publishes video and audio over HTTP")
set(CPACK_PACKAGING_INSTALL_PREFIX ${_installedPrefix})
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "adduser, ffmpeg")
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA
  ${CMAKE_BINARY_DIR}/package/postinst ${CMAKE_BINARY_DIR}/package/prerm ${CMAKE_BINARY_DIR}/package/postrm)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)
