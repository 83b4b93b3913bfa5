# The generated QML type registration includes the headers of the C++ QML
# types by their bare names.
target_include_directories(ravu_desktop PRIVATE ${CMAKE_CURRENT_LIST_DIR}/ui)
