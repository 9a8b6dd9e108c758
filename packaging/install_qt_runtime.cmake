# Copies the part of the Qt runtime in HALVANE_QT_RUNTIME_DIR that the window uses into
# HALVANE_DESTINATION: the libraries that the executable, the engine's render process and the
# plugins below load, those plugins, the engine's resources, its English locale and Qt's licence.
set(plugins
    platforms/libqxcb.so
    platforms/libqwayland.so
    xcbglintegrations/libqxcb-glx-integration.so
    xcbglintegrations/libqxcb-egl-integration.so
    platforminputcontexts/libcomposeplatforminputcontextplugin.so
    platforminputcontexts/libibusplatforminputcontextplugin.so
    wayland-shell-integration/libxdg-shell.so
    wayland-graphics-integration-client/libqt-plugin-wayland-egl.so
    wayland-decoration-client/libbradient.so
)
list(TRANSFORM plugins PREPEND ${HALVANE_QT_RUNTIME_DIR}/plugins/ OUTPUT_VARIABLE modules)
set(process ${HALVANE_QT_RUNTIME_DIR}/libexec/QtWebEngineProcess)
file(GET_RUNTIME_DEPENDENCIES
    EXECUTABLES ${HALVANE_EXECUTABLE} ${process}
    MODULES ${modules}
    RESOLVED_DEPENDENCIES_VAR resolved
    UNRESOLVED_DEPENDENCIES_VAR unresolved
    DIRECTORIES ${HALVANE_QT_RUNTIME_DIR}/lib
)
if(unresolved)
    message(FATAL_ERROR "the Qt runtime in ${HALVANE_QT_RUNTIME_DIR} lacks ${unresolved}")
endif()
# The runtime's own libraries, named as the plugins reach them ("plugins/platforms/../../lib"),
# and none of the system's.
set(libraries)
foreach(library ${resolved})
    file(REAL_PATH ${library} library)
    if(library MATCHES "^${HALVANE_QT_RUNTIME_DIR}/lib/")
        list(APPEND libraries ${library})
    endif()
endforeach()
list(REMOVE_DUPLICATES libraries)
file(INSTALL ${libraries} DESTINATION ${HALVANE_DESTINATION}/lib)
foreach(plugin ${plugins})
    get_filename_component(folder ${plugin} DIRECTORY)
    file(INSTALL ${HALVANE_QT_RUNTIME_DIR}/plugins/${plugin}
        DESTINATION ${HALVANE_DESTINATION}/plugins/${folder})
endforeach()
file(INSTALL ${process} ${HALVANE_QT_RUNTIME_DIR}/libexec/qt.conf
    DESTINATION ${HALVANE_DESTINATION}/libexec USE_SOURCE_PERMISSIONS)
file(INSTALL ${HALVANE_QT_RUNTIME_DIR}/resources DESTINATION ${HALVANE_DESTINATION}
    PATTERN locales EXCLUDE)
file(INSTALL ${HALVANE_QT_RUNTIME_DIR}/translations/qtwebengine_locales/en-US.pak
    DESTINATION ${HALVANE_DESTINATION}/translations/qtwebengine_locales)
