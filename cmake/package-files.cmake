# Run by cpack (CPACK_PRE_BUILD_SCRIPTS) on the staging folders, one a
# package, before the packages are made: what a Debian package carries
# besides the installed files.
#   the manual pages compressed (gzip -9n, as Debian's are);
#   /usr/share/doc/PACKAGE/copyright, the project's licence;
#   /usr/share/doc/PACKAGE/changelog.Debian.gz, one entry for the version;
#   /usr/share/lintian/overrides/PACKAGE where cmake/lintian/ has one.
file(GLOB packages LIST_DIRECTORIES true ${CPACK_TEMPORARY_DIRECTORY}/*)
foreach(staging ${packages})
  get_filename_component(component ${staging} NAME)
  string(TOUPPER ${component} upper)
  set(package ${CPACK_DEBIAN_${upper}_PACKAGE_NAME})
  if(NOT package)
    message(FATAL_ERROR "package-files: no package named for the component ${component}")
  endif()
  set(root ${staging}${CPACK_PACKAGING_INSTALL_PREFIX})
  file(GLOB pages ${root}/share/man/man*/*)
  foreach(page ${pages})
    execute_process(COMMAND gzip -9n ${page} COMMAND_ERROR_IS_FATAL ANY)
  endforeach()
  set(doc ${root}/share/doc/${package})
  file(MAKE_DIRECTORY ${doc})
  file(READ ${CPACK_HSC_LICENSE} licence)
  file(WRITE ${doc}/copyright "${package}: the hscplay project.\n\n${licence}")
  string(TIMESTAMP date "%a, %d %b %Y %H:%M:%S +0000" UTC)
  file(WRITE ${doc}/changelog.Debian
       "${package} (${CPACK_PACKAGE_VERSION}-${CPACK_DEBIAN_PACKAGE_RELEASE}) unstable; urgency=medium\n\n"
       "  * Built by cpack from the hscplay source tree.\n\n"
       " -- ${CPACK_DEBIAN_PACKAGE_MAINTAINER}  ${date}\n")
  execute_process(COMMAND gzip -9n ${doc}/changelog.Debian COMMAND_ERROR_IS_FATAL ANY)
  if(EXISTS ${CPACK_HSC_LINTIAN_DIR}/${package})
    file(COPY ${CPACK_HSC_LINTIAN_DIR}/${package} DESTINATION ${root}/share/lintian/overrides)
  endif()
endforeach()
