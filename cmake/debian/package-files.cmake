# Run by CPack (CPACK_PRE_BUILD_SCRIPTS) on each package's staging tree,
# before the .deb is made: what Debian policy asks of every binary package
# and a plain install does not need. Each package gets its copyright file and
# a gzipped changelog in /usr/share/doc/PACKAGE, its lintian overrides, and
# its man pages gzipped. Stripping is CPACK_STRIP_FILES.
foreach(component IN LISTS CPACK_COMPONENTS_ALL)
  string(TOUPPER "${component}" upper)
  set(package "${CPACK_DEBIAN_${upper}_PACKAGE_NAME}")
  set(root "${CPACK_TEMPORARY_DIRECTORY}/${component}${CPACK_PACKAGING_INSTALL_PREFIX}")
  if(NOT IS_DIRECTORY "${root}")
    message(FATAL_ERROR "no staging tree for ${component} at ${root}")
  endif()
  set(doc "${root}/share/doc/${package}")
  file(MAKE_DIRECTORY "${doc}")
  file(COPY_FILE "${CPACK_TAMSEL_DEBIAN_DIR}/copyright" "${doc}/copyright")
  file(WRITE "${doc}/changelog.Debian" "${CPACK_TAMSEL_CHANGELOG}")
  set(overrides "${root}/share/lintian/overrides/${package}")
  configure_file("${CPACK_TAMSEL_DEBIAN_DIR}/lintian-overrides.in" "${overrides}" @ONLY)
  # Overrides of one package only, from COMPONENT-lintian-overrides.in.
  set(ownOverrides "${CPACK_TAMSEL_DEBIAN_DIR}/${component}-lintian-overrides.in")
  if(EXISTS "${ownOverrides}")
    configure_file("${ownOverrides}" "${overrides}.own" @ONLY)
    file(READ "${overrides}.own" text)
    file(APPEND "${overrides}" "${text}")
    file(REMOVE "${overrides}.own")
  endif()
  file(GLOB_RECURSE pages "${root}/share/man/*.[1-9]")
  # -n: no name or time stamp in the header, so that rebuilt packages are equal.
  foreach(file IN LISTS pages ITEMS "${doc}/changelog.Debian")
    execute_process(COMMAND gzip -9nf "${file}" COMMAND_ERROR_IS_FATAL ANY)
  endforeach()
  file(CHMOD_RECURSE "${doc}" "${root}/share/lintian" FILE_PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ
       DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
       WORLD_READ WORLD_EXECUTE)
endforeach()
