# Debian packages from the install components, built with
#   cmake -S . -B build-deb -DCMAKE_INSTALL_PREFIX=/usr -DTAMSEL_INSTALL_RPATH=OFF
#   cmake --build build-deb && (cd build-deb && cpack -G DEB)
# scripts/debian-packages.sh builds, installs, uses and removes them.
set(CPACK_PACKAGE_NAME tamsel)
set(CPACK_PACKAGE_VENDOR brennic)
set(CPACK_PACKAGE_CONTACT "tamsel developers <tamsel@brennic.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
set(CPACK_GENERATOR DEB)
# lintian-clean: stripped binaries, copyright, changelog and gzipped man pages
# (debian/package-files.cmake), ldconfig by trigger.
set(CPACK_STRIP_FILES ON)
set(CPACK_TAMSEL_DEBIAN_DIR ${CMAKE_CURRENT_LIST_DIR}/debian)
set(CPACK_PRE_BUILD_SCRIPTS ${CPACK_TAMSEL_DEBIAN_DIR}/package-files.cmake)
# SOURCE_DATE_EPOCH, when set, fixes the date, as for the changelog's gzip.
string(TIMESTAMP TAMSEL_CHANGELOG_DATE "%a, %d %b %Y %H:%M:%S +0000" UTC)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL runtime dev tools)
# The plugin's package only from a build that has it (-DTAMSEL_GSTREAMER=ON).
if(TARGET gsttamsel)
  list(APPEND CPACK_COMPONENTS_ALL gstreamer)
endif()
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(CPACK_TAMSEL_CHANGELOG "tamsel (${PROJECT_VERSION}-${CPACK_DEBIAN_PACKAGE_RELEASE}) unstable; \
urgency=medium

  * Built from the tamsel source tree with CPack.

 -- ${CPACK_PACKAGE_CONTACT}  ${TAMSEL_CHANGELOG_DATE}
")

set(CPACK_DEBIAN_RUNTIME_PACKAGE_NAME libtamsel-jpeg${PROJECT_VERSION_MAJOR})
set(CPACK_DEBIAN_RUNTIME_PACKAGE_SECTION libs)
# dpkg runs ldconfig once per transaction for the trigger; CPack's own
# postinst and postrm would call it themselves, so these do nothing.
set(CPACK_DEBIAN_RUNTIME_PACKAGE_CONTROL_EXTRA ${CPACK_TAMSEL_DEBIAN_DIR}/triggers
    ${CPACK_TAMSEL_DEBIAN_DIR}/postinst ${CPACK_TAMSEL_DEBIAN_DIR}/postrm)
set(CPACK_DEBIAN_RUNTIME_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_COMPONENT_RUNTIME_DESCRIPTION
    "libtamsel_jpeg, and libbrennic_log, the stand-in for the platform's log call")
set(CPACK_DEBIAN_DEV_PACKAGE_NAME libtamsel-jpeg-dev)
set(CPACK_DEBIAN_DEV_PACKAGE_SECTION libdevel)
set(CPACK_COMPONENT_DEV_DESCRIPTION
    "C++ and C headers, pkg-config file and CMake package for libtamsel_jpeg")
set(CPACK_DEBIAN_TOOLS_PACKAGE_NAME tamsel-tools)
set(CPACK_DEBIAN_TOOLS_PACKAGE_SECTION graphics)
set(CPACK_COMPONENT_TOOLS_DESCRIPTION "tamsel-encode: raw frame files to JPEG")
set(CPACK_DEBIAN_GSTREAMER_PACKAGE_NAME gstreamer1.0-tamsel)
set(CPACK_DEBIAN_GSTREAMER_PACKAGE_SECTION libs)
set(CPACK_COMPONENT_GSTREAMER_DESCRIPTION
    "GStreamer plugin with tamseljpegenc, a JPEG encoder element over libtamsel_jpeg")

# dev, tools and the plugin need the runtime package of the same version.
set(CPACK_DEBIAN_ENABLE_COMPONENT_DEPENDS ON)
set(CPACK_COMPONENT_DEV_DEPENDS runtime)
set(CPACK_COMPONENT_TOOLS_DEPENDS runtime)
set(CPACK_COMPONENT_GSTREAMER_DEPENDS runtime)
# Everything else (libjpeg62-turbo, libc6, libstdc++6, GStreamer's libraries) comes from
# dpkg-shlibdeps; it finds tamsel's own libraries in the build tree.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${CMAKE_BINARY_DIR})
# A shlibs file, so that packages built against libtamsel_jpeg depend on this one.
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_POLICY ">=")

include(CPack)
