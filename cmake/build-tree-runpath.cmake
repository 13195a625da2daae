# CMake links a binary whose install gives it another RUNPATH with its
# build-tree RUNPATH padded by ':' to make room for that rewrite: an empty
# entry, which the loader reads as the current directory. tamsel's installed
# binaries are linked instead with a build-tree RUNPATH padded by '/' (the
# same directory), and their install rewrites it in place to their
# INSTALL_RPATH, or removes it when they have none.

# tamsel_runpath_rewritten_at_install(TARGET DESTINATION COMPONENT): TARGET,
# installed into DESTINATION by the install rule declared before this call.
function(tamsel_runpath_rewritten_at_install target destination component)
  get_target_property(installed ${target} INSTALL_RPATH)
  if(NOT installed)
    set(installed "")
  endif()
  string(JOIN ":" installed ${installed})
  # tamsel's libraries lie side by side; enough slashes for any rewrite.
  string(LENGTH "${installed}" room)
  string(REPEAT "/" ${room} padding)
  set(buildTree "$<TARGET_FILE_DIR:tamsel_jpeg>${padding}")
  set_target_properties(${target} PROPERTIES BUILD_WITH_INSTALL_RPATH ON
                                             INSTALL_RPATH "${buildTree}")
  set(file "${destination}/$<TARGET_FILE_NAME:${target}>")
  if(NOT IS_ABSOLUTE "${destination}")
    set(file "\${CMAKE_INSTALL_PREFIX}/${file}")
  endif()
  if(installed STREQUAL "")
    set(rewrite "file(RPATH_REMOVE FILE \"\$ENV{DESTDIR}${file}\")")
  else()
    set(rewrite "file(RPATH_CHANGE FILE \"\$ENV{DESTDIR}${file}\" OLD_RPATH \"${buildTree}\"
                      NEW_RPATH \"${installed}\")")
  endif()
  install(CODE "${rewrite}" COMPONENT ${component})
endfunction()

tamsel_runpath_rewritten_at_install(tamsel_jpeg ${CMAKE_INSTALL_LIBDIR} runtime)
if(TARGET tamsel-encode)
  tamsel_runpath_rewritten_at_install(tamsel-encode ${CMAKE_INSTALL_BINDIR} tools)
endif()
if(TARGET tamsel_python)
  tamsel_runpath_rewritten_at_install(tamsel_python ${TAMSEL_PYTHON_INSTALL_DIR}
                                      ${CMAKE_INSTALL_DEFAULT_COMPONENT_NAME})
endif()
if(TARGET gsttamsel)
  tamsel_runpath_rewritten_at_install(gsttamsel ${CMAKE_INSTALL_LIBDIR}/gstreamer-1.0 gstreamer)
endif()

if(TAMSEL_BUILD_TESTS)
  add_test(NAME build_tree_search_paths
           COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/check-runpaths.sh ${PROJECT_BINARY_DIR})
  set_tests_properties(build_tree_search_paths PROPERTIES LABELS package)
endif()
