# The installed kit: modules, tool, headers, find_package(tulvar) and tulvar.pc. Included after
# the subdirectories, so that it sees every target and every library's pkg-config flags.
include(CMakePackageConfigHelpers)

install(TARGETS tulvar_plugin EXPORT ${TULVAR_EXPORT_SET}
  LIBRARY DESTINATION ${TULVAR_INSTALL_PLUGINDIR})
set_target_properties(tulvar_plugin PROPERTIES EXPORT_NAME plugin)
# Loaded by the plug-in from its own folder; no host links or loads them.
install(TARGETS tulvar_platform tulvar_text_layout pdflibx86 tulvar_gif_encoder tulvar_jpeg_encoder tulvar_tiff_encoder
  LIBRARY DESTINATION ${TULVAR_INSTALL_PLUGINDIR})
install(TARGETS tulvar-plot EXPORT ${TULVAR_EXPORT_SET}
  RUNTIME DESTINATION ${TULVAR_INSTALL_PLUGINDIR})
set_target_properties(tulvar-plot PROPERTIES EXPORT_NAME tulvar-plot)
install(TARGETS tulvar_headers EXPORT ${TULVAR_EXPORT_SET})
install(FILES plugin/host_interfaces.h plugin/dynamic_interface.h
  DESTINATION ${TULVAR_INSTALL_INCLUDEDIR}/plugin)
# Beside the plug-in, which it loads from its own folder by default.
install(TARGETS tulvar EXPORT ${TULVAR_EXPORT_SET}
  LIBRARY DESTINATION ${TULVAR_INSTALL_PLUGINDIR})
install(FILES capi/tulvar.h DESTINATION ${TULVAR_INSTALL_INCLUDEDIR})

# tulvar-plot finds the plug-in beside its real path, which the link resolves to.
file(RELATIVE_PATH TULVAR_PLOT_LINK "/${CMAKE_INSTALL_BINDIR}" "/${TULVAR_INSTALL_PLUGINDIR}/tulvar-plot")
# The prefix is the one of the install step (cmake --install --prefix), not of the configuration.
install(CODE "
  set(link \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/tulvar-plot\")
  get_filename_component(folder \"\${link}\" DIRECTORY)
  file(MAKE_DIRECTORY \"\${folder}\")
  file(REMOVE \"\${link}\")
  file(CREATE_LINK \"${TULVAR_PLOT_LINK}\" \"\${link}\" SYMBOLIC)
  message(STATUS \"Installing: \${link} -> ${TULVAR_PLOT_LINK}\")
")

install(EXPORT ${TULVAR_EXPORT_SET} NAMESPACE tulvar:: DESTINATION ${TULVAR_INSTALL_CMAKEDIR})
configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/tulvarConfig.cmake.in
  ${CMAKE_BINARY_DIR}/package/tulvarConfig.cmake
  INSTALL_DESTINATION ${TULVAR_INSTALL_CMAKEDIR}
  PATH_VARS TULVAR_INSTALL_PLUGINDIR TULVAR_INSTALL_INCLUDEDIR)
write_basic_package_version_file(${CMAKE_BINARY_DIR}/package/tulvarConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_BINARY_DIR}/package/tulvarConfig.cmake ${CMAKE_BINARY_DIR}/package/tulvarConfigVersion.cmake
  DESTINATION ${TULVAR_INSTALL_CMAKEDIR})

get_property(TULVAR_PC_LIBS GLOBAL PROPERTY TULVAR_PKGCONFIG_LIBS)
list(JOIN TULVAR_PC_LIBS " " TULVAR_PC_LIBS)
if(TULVAR_PC_LIBS)
  # The kit's libraries lie in its own folder, which no loader searches: the program is told.
  set(TULVAR_PC_LIBS "-L\${plugindir} -Wl,-rpath,\${plugindir} ${TULVAR_PC_LIBS}")
endif()
# Relative to the .pc file's own folder, so that the kit may be installed under any prefix.
file(RELATIVE_PATH TULVAR_PC_PREFIX "/${TULVAR_INSTALL_PKGCONFIGDIR}" "/")
string(REGEX REPLACE "/$" "" TULVAR_PC_PREFIX "${TULVAR_PC_PREFIX}")
configure_file(${CMAKE_CURRENT_LIST_DIR}/tulvar.pc.in ${CMAKE_BINARY_DIR}/package/tulvar.pc @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/package/tulvar.pc DESTINATION ${TULVAR_INSTALL_PKGCONFIGDIR})
