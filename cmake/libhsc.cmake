# libhsc (hsc/hsc.h): the player as a library. The same sources build a
# static library the tools link (hsc_libhsc) and libhsc.so.1, which exports
# the header's functions only (hsc/libhsc.map) and holds the rooms it stands
# on, so those are built as position-independent code.
set(hsc_library_sources hsc.cpp rate_conversion.cpp song.cpp)
set(hsc_library_links hsc_song hsc_soundfile hsc_resample hsc_engine hsc_platform hsc_opl2)
hsc_library(hsc_libhsc hsc SOURCES ${hsc_library_sources} LINKS ${hsc_library_links})
set_target_properties(hsc_libhsc hsc_song hsc_soundfile hsc_resample hsc_engine hsc_platform
                      PROPERTIES POSITION_INDEPENDENT_CODE ON)

list(TRANSFORM hsc_library_sources PREPEND ${HSC_ROOT}/hsc/)
add_library(hsc SHARED ${hsc_library_sources})
add_library(hsc::hsc ALIAS hsc)
target_include_directories(hsc PRIVATE ${HSC_ROOT}
                           INTERFACE $<BUILD_INTERFACE:${HSC_ROOT}> $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>)
target_link_libraries(hsc PRIVATE ${hsc_library_links})
set_target_properties(hsc PROPERTIES VERSION ${PROJECT_VERSION} SOVERSION ${PROJECT_VERSION_MAJOR}
                      CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON
                      LINK_DEPENDS ${HSC_ROOT}/hsc/libhsc.map)
# Only what the library calls is linked in: none of the sound files'
# encoders. Every symbol is resolved, but a sanitizer's runtime, which the
# program brings.
target_link_options(hsc PRIVATE -Wl,--version-script=${HSC_ROOT}/hsc/libhsc.map -Wl,--as-needed)
if(NOT HSC_SANITIZE)
  target_link_options(hsc PRIVATE -Wl,--no-undefined)
endif()

# cmake --install: the library, its one header, libhsc(3), hsc.pc and a CMake
# package (find_package(hsc) gives hsc::hsc); the .pc finds the prefix from
# where it lies, so the installed tree may move.
install(TARGETS hsc EXPORT hsc-targets LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT libhsc1
                                                NAMELINK_COMPONENT libhsc-dev)
install(FILES ${HSC_ROOT}/hsc/hsc.h DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/hsc)
install(FILES ${HSC_ROOT}/docs/man/libhsc.3 DESTINATION ${CMAKE_INSTALL_MANDIR}/man3)
set(hsc_package_dir ${CMAKE_INSTALL_LIBDIR}/cmake/hsc)
install(EXPORT hsc-targets NAMESPACE hsc:: DESTINATION ${hsc_package_dir})
include(CMakePackageConfigHelpers)
configure_package_config_file(${HSC_ROOT}/cmake/hsc-config.cmake.in ${CMAKE_CURRENT_BINARY_DIR}/hsc-config.cmake
                              INSTALL_DESTINATION ${hsc_package_dir})
write_basic_package_version_file(${CMAKE_CURRENT_BINARY_DIR}/hsc-config-version.cmake
                                 COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/hsc-config.cmake ${CMAKE_CURRENT_BINARY_DIR}/hsc-config-version.cmake
        DESTINATION ${hsc_package_dir})
file(RELATIVE_PATH HSC_PC_TO_PREFIX /prefix/${CMAKE_INSTALL_LIBDIR}/pkgconfig /prefix)
string(REGEX REPLACE "/$" "" HSC_PC_TO_PREFIX ${HSC_PC_TO_PREFIX})
configure_file(${HSC_ROOT}/cmake/hsc.pc.in ${CMAKE_CURRENT_BINARY_DIR}/hsc.pc @ONLY)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/hsc.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
