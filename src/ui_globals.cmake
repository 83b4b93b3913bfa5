# The UI globals register themselves with the QML engine and carry the Tr
# helper as a resource.
find_package(Qt6 6.4 REQUIRED COMPONENTS Qml)
target_link_libraries(ravu_desktop PUBLIC Qt6::Qml)
qt_add_resources(ravu_desktop ravu_ui_globals
  PREFIX /ravu/globals
  BASE ${CMAKE_CURRENT_LIST_DIR}/ui/qml
  FILES ${CMAKE_CURRENT_LIST_DIR}/ui/qml/Tr.qml)

# The link interface of Qt's QML targets names further Qt targets; the test
# directories that link the library must see them.
get_directory_property(ravu_imported_targets IMPORTED_TARGETS)
foreach(imported ${ravu_imported_targets})
  if(imported MATCHES "^Qt6::")
    set_target_properties(${imported} PROPERTIES IMPORTED_GLOBAL TRUE)
  endif()
endforeach()
