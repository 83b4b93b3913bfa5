# The forms of ui/ as the QML module of this library.
include(${CMAKE_SOURCE_DIR}/ui/qml_module.cmake)
