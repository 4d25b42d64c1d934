# What `cmake --install` puts into a prefix: the public headers, the shared library (with its
# import library on Windows), a CMake package that gives the imported target zavi::zavi, and a
# pkg-config file. Every file finds the others relative to itself, so that the tree works from
# whatever prefix it is installed into.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set_target_properties(zavi PROPERTIES VERSION ${PROJECT_VERSION} SOVERSION ${PROJECT_VERSION_MAJOR})
target_include_directories(zavi INTERFACE $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>)

install(TARGETS zavi EXPORT zaviTargets
    RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
    LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
    ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR})
file(GLOB ZAVI_INSTALLED_HEADERS CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/core_api/inc/*.h ${PROJECT_SOURCE_DIR}/core_api/inc/*.hpp)
install(FILES ${ZAVI_INSTALLED_HEADERS} DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})

set(ZAVI_PACKAGE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/zavi)
install(EXPORT zaviTargets NAMESPACE zavi:: FILE zavi-targets.cmake DESTINATION ${ZAVI_PACKAGE_DIR})
file(CONFIGURE OUTPUT ${CMAKE_BINARY_DIR}/package/zavi-config.cmake @ONLY
     CONTENT "include(\"\${CMAKE_CURRENT_LIST_DIR}/zavi-targets.cmake\")\n")
write_basic_package_version_file(${CMAKE_BINARY_DIR}/package/zavi-config-version.cmake
    VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_BINARY_DIR}/package/zavi-config.cmake ${CMAKE_BINARY_DIR}/package/zavi-config-version.cmake
        DESTINATION ${ZAVI_PACKAGE_DIR})

# The pkg-config file names its prefix by the way back from its own folder.
set(ZAVI_PKGCONFIG_DIR ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
file(RELATIVE_PATH ZAVI_PKGCONFIG_TO_PREFIX /prefix/${ZAVI_PKGCONFIG_DIR} /prefix)
string(REGEX REPLACE "/$" "" ZAVI_PKGCONFIG_TO_PREFIX "${ZAVI_PKGCONFIG_TO_PREFIX}")
file(CONFIGURE OUTPUT ${CMAKE_BINARY_DIR}/package/zavi.pc @ONLY CONTENT [[
prefix=${pcfiledir}/@ZAVI_PKGCONFIG_TO_PREFIX@
includedir=${prefix}/@CMAKE_INSTALL_INCLUDEDIR@
libdir=${prefix}/@CMAKE_INSTALL_LIBDIR@

Name: zavi
Description: Game-audio engine: play, mix, process and record sound
Version: @PROJECT_VERSION@
Cflags: -I${includedir}
Libs: -L${libdir} -lzavi
]])
install(FILES ${CMAKE_BINARY_DIR}/package/zavi.pc DESTINATION ${ZAVI_PKGCONFIG_DIR})
