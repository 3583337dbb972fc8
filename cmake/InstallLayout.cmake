# Where the parts of an installation go, and the generated header that tells the programs.
include(GNUInstallDirs)

# GStreamer scans lib/<multiarch>/gstreamer-1.0 of its own prefix, whatever GNUInstallDirs
# picks for libraries under other prefixes.
if(CMAKE_LIBRARY_ARCHITECTURE)
    set(_corvale_default_plugindir lib/${CMAKE_LIBRARY_ARCHITECTURE}/gstreamer-1.0)
else()
    set(_corvale_default_plugindir ${CMAKE_INSTALL_LIBDIR}/gstreamer-1.0)
endif()
set(CORVALE_INSTALL_PLUGINDIR ${_corvale_default_plugindir}
    CACHE STRING "Install folder of the GStreamer plugin, relative to the prefix")
set(CORVALE_INSTALL_DOCDIR ${CMAKE_INSTALL_DATADIR}/doc/corvale
    CACHE STRING "Install folder of the user manual, relative to the prefix")

# The programs find the plugin and the manual relative to their own executable, so that a
# package, a DESTDIR copy and any prefix all work without paths baked in.
file(RELATIVE_PATH CORVALE_BIN_TO_PLUGINDIR ${CMAKE_INSTALL_FULL_BINDIR}
     ${CMAKE_INSTALL_PREFIX}/${CORVALE_INSTALL_PLUGINDIR})
file(RELATIVE_PATH CORVALE_BIN_TO_DOCDIR ${CMAKE_INSTALL_FULL_BINDIR}
     ${CMAKE_INSTALL_PREFIX}/${CORVALE_INSTALL_DOCDIR})

configure_file(${CMAKE_CURRENT_LIST_DIR}/corvale_build_info.h.in
               ${PROJECT_BINARY_DIR}/generated/corvale_build_info.h @ONLY)
add_library(corvale_build_info INTERFACE)
target_include_directories(corvale_build_info INTERFACE ${PROJECT_BINARY_DIR}/generated)
