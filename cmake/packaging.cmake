# Debian packages, one a component of cmake --install (cpack -G DEB, which
# scripts/packages.sh runs on a build configured for the prefix /usr, so
# that the libraries and the plugin land in Debian's multiarch folders):
#   hscplay           the programs, their manual pages, hsctool's completion
#   libhsc1           libhsc.so.1
#   libhsc-dev        hsc/hsc.h, libhsc.so, hsc.pc, find_package(hsc),
#                     libhsc(3), and the OPL2 core: opl2/opl2.h, libopl2.a,
#                     opl2.pc, find_package(opl2)
#   gstreamer1.0-hsc  the GStreamer plugin
# Each package's dependencies on shared libraries are dpkg-shlibdeps's, from
# the shlibs files of the packages that hold them; libhsc1's own shlibs file
# is written here (below) as well as into the package, so that
# dpkg-shlibdeps finds it for the plugin while the packages are made. The
# manual pages are compressed, and each package gets its copyright and
# Debian changelog, by cmake/package-files.cmake in the staging folders.
set(HSC_PACKAGE_MAINTAINER "hscplay developers <maintainers@users.noreply.c-seed-be4d5c8d.example>"
    CACHE STRING "The Maintainer field of the Debian packages")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME hscplay)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL hscplay libhsc1 libhsc-dev gstreamer1.0-hsc)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${HSC_PACKAGE_MAINTAINER})
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_POLICY ">=")
set(CPACK_DEBIAN_ENABLE_COMPONENT_DEPENDS ON)
set(CPACK_PRE_BUILD_SCRIPTS ${HSC_ROOT}/cmake/package-files.cmake)
set(CPACK_HSC_LICENSE ${HSC_ROOT}/LICENSE)
set(CPACK_HSC_LINTIAN_DIR ${HSC_ROOT}/cmake/lintian)

# Per package: its name (the component's), section and description.
set(CPACK_DEBIAN_HSCPLAY_PACKAGE_NAME hscplay)
set(CPACK_DEBIAN_HSCPLAY_PACKAGE_SECTION sound)
string(CONCAT CPACK_COMPONENT_HSCPLAY_DESCRIPTION
    "terminal player and tools for HSC modules (OPL2 FM music)\n"
    "hscplay plays HSC modules, FM music for the Yamaha YM3812 (OPL2), full\n"
    "screen in a terminal, on its own emulation of the chip. hsctool renders\n"
    "them to WAV or FLAC, inspects, exports to VGM, composes them from a text\n"
    "notation and plays them on the command line or on a real chip.")
set(CPACK_DEBIAN_LIBHSC1_PACKAGE_NAME libhsc1)
set(CPACK_DEBIAN_LIBHSC1_PACKAGE_SECTION libs)
# The loader's cache is renewed by libc's ldconfig trigger, which the
# package activates; its scripts, which do nothing, stand in for those cpack
# would write to run ldconfig itself.
set(CPACK_DEBIAN_LIBHSC1_PACKAGE_CONTROL_EXTRA ${HSC_ROOT}/cmake/libhsc1/triggers ${HSC_ROOT}/cmake/libhsc1/postinst
    ${HSC_ROOT}/cmake/libhsc1/postrm)
string(CONCAT CPACK_COMPONENT_LIBHSC1_DESCRIPTION
    "library playing HSC modules (OPL2 FM music) to samples\n"
    "libhsc plays HSC modules, FM music for the Yamaha YM3812 (OPL2), to\n"
    "16-bit or float samples at any rate, sample for sample as hsctool render\n"
    "does, with repeats, fade, exact duration and seeks, per-channel mute and\n"
    "the module's facts; songs play side by side in any threads.")
set(CPACK_DEBIAN_LIBHSC-DEV_PACKAGE_NAME libhsc-dev)
set(CPACK_DEBIAN_LIBHSC-DEV_PACKAGE_SECTION libdevel)
set(CPACK_COMPONENT_LIBHSC-DEV_DEPENDS libhsc1)
string(CONCAT CPACK_COMPONENT_LIBHSC-DEV_DESCRIPTION
    "library playing HSC modules (OPL2 FM music) - development files\n"
    "The header hsc/hsc.h, libhsc.so, pkg-config's hsc.pc, the CMake package\n"
    "hsc and the manual page libhsc(3) for programs on libhsc; and the OPL2\n"
    "core it plays on as a static library (opl2/opl2.h, libopl2.a, opl2.pc,\n"
    "the CMake package opl2).")
set(CPACK_DEBIAN_GSTREAMER1.0-HSC_PACKAGE_NAME gstreamer1.0-hsc)
set(CPACK_DEBIAN_GSTREAMER1.0-HSC_PACKAGE_SECTION sound)
string(CONCAT CPACK_COMPONENT_GSTREAMER1.0-HSC_DESCRIPTION
    "GStreamer plugin for HSC modules (OPL2 FM music)\n"
    "A type finder and the decoder hscdec, on libhsc, so that every player on\n"
    "GStreamer (gst-play-1.0, Rhythmbox, GNOME Videos, Parole...) plays HSC\n"
    "modules, FM music for the Yamaha YM3812 (OPL2), with their duration and\n"
    "seeking.")

# libhsc1's shlibs file where dpkg-shlibdeps looks for a library's: in the
# DEBIAN folder of the package tree the library lies in.
set(hsc_shlibs_root ${CMAKE_BINARY_DIR}/package-shlibs/libhsc1)
file(MAKE_DIRECTORY ${hsc_shlibs_root}/DEBIAN ${hsc_shlibs_root}/lib)
file(WRITE ${hsc_shlibs_root}/DEBIAN/shlibs
     "libhsc ${PROJECT_VERSION_MAJOR} libhsc1 (>= ${PROJECT_VERSION}-${CPACK_DEBIAN_PACKAGE_RELEASE})\n")
file(CREATE_LINK ${CMAKE_BINARY_DIR}/libhsc.so.${PROJECT_VERSION_MAJOR}
     ${hsc_shlibs_root}/lib/libhsc.so.${PROJECT_VERSION_MAJOR} SYMBOLIC)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${hsc_shlibs_root}/lib)

include(CPack)
