# Where `cmake --install` puts the kit. Included before the subdirectories, so that every target
# (also the C library and the Python package) can name these folders.
#
#   <libdir>/tulvar/        tulvar_plugin.so, pdflibx86.so, libtulvar_platform.so (which both
#                           load), tulvar_text_layout.so (which the platform library loads), the
#                           GIF, JPEG and TIFF modules, libtulvar.so and tulvar-plot:
#                           the plug-in loads the PDF writer and the modules from its own folder,
#                           libtulvar and tulvar-plot the plug-in from theirs
#   <bindir>/tulvar-plot    a relative symbolic link to <libdir>/tulvar/tulvar-plot
#   <includedir>/tulvar/    tulvar.h and the host-boundary headers (plugin/host_interfaces.h, ...)
#   <libdir>/cmake/tulvar/  find_package(tulvar): export set "tulvarTargets", namespace tulvar::
#   <libdir>/pkgconfig/     tulvar.pc
#   <pythondir>/tulvar/     the Python package, which finds libtulvar.so relative to itself
include(GNUInstallDirs)

set(TULVAR_INSTALL_PLUGINDIR "${CMAKE_INSTALL_LIBDIR}/tulvar")
set(TULVAR_INSTALL_INCLUDEDIR "${CMAKE_INSTALL_INCLUDEDIR}/tulvar")
set(TULVAR_INSTALL_CMAKEDIR "${CMAKE_INSTALL_LIBDIR}/cmake/tulvar")
set(TULVAR_INSTALL_PKGCONFIGDIR "${CMAKE_INSTALL_LIBDIR}/pkgconfig")

# The site-packages folder of the interpreter, relative to the prefix. Debian's default scheme
# names /usr as its base and puts packages under /usr/local: that "local/" is the prefix itself,
# so --prefix /usr/local (or /usr) lands on the interpreter's own path.
set(TULVAR_PYTHON /usr/bin/python3 CACHE FILEPATH "The interpreter the Python package is installed for")
set(TULVAR_INSTALL_PYTHONDIR "" CACHE PATH "Where the Python package goes, relative to the prefix (empty: ask TULVAR_PYTHON)")
if(NOT TULVAR_INSTALL_PYTHONDIR)
  execute_process(COMMAND ${TULVAR_PYTHON} -c [=[
import sysconfig
scheme = sysconfig.get_default_scheme()
path = sysconfig.get_path("purelib", scheme, vars={"base": "/BASE", "platbase": "/BASE"})
path = path.removeprefix("/BASE/")
print(path.removeprefix("local/") if scheme == "posix_local" else path, end="")
]=] OUTPUT_VARIABLE TULVAR_INSTALL_PYTHONDIR RESULT_VARIABLE asked ERROR_QUIET)
  if(NOT asked EQUAL 0 OR NOT TULVAR_INSTALL_PYTHONDIR)
    set(TULVAR_INSTALL_PYTHONDIR "${CMAKE_INSTALL_LIBDIR}/python3/dist-packages")
  endif()
endif()
# The export set every installed target of the kit joins, as tulvar::<EXPORT_NAME>: a library
# adds itself with install(TARGETS name EXPORT ${TULVAR_EXPORT_SET} ...) and, for the installed
# side, target_include_directories(name PUBLIC $<INSTALL_INTERFACE:${TULVAR_INSTALL_INCLUDEDIR}>).
set(TULVAR_EXPORT_SET tulvarTargets)
# Linker flags of the libraries the kit installs, for tulvar.pc's "Libs:"; a library target adds
# its own with set_property(GLOBAL APPEND PROPERTY TULVAR_PKGCONFIG_LIBS -lNAME).
set_property(GLOBAL PROPERTY TULVAR_PKGCONFIG_LIBS "")

# The interfaces a host implements and the plug-in object it calls: headers only.
add_library(tulvar_headers INTERFACE)
add_library(tulvar::headers ALIAS tulvar_headers)
set_target_properties(tulvar_headers PROPERTIES EXPORT_NAME headers)
target_include_directories(tulvar_headers INTERFACE
  $<BUILD_INTERFACE:${CMAKE_SOURCE_DIR}>
  $<INSTALL_INTERFACE:${TULVAR_INSTALL_INCLUDEDIR}>)
target_compile_features(tulvar_headers INTERFACE cxx_std_11)
