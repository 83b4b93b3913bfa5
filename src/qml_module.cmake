# The forms of ui/ as the QML module of this library.
include(${CMAKE_SOURCE_DIR}/ui/qml_module.cmake)
# The generated type registration includes the headers of the C++ QML types
# by their bare names.
target_include_directories(ravu_desktop PRIVATE ${CMAKE_CURRENT_LIST_DIR}/ui)
