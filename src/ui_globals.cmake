# The UI globals register themselves with the QML engine (no module of their
# own: the forms' module is ui/) and carry the Tr helper as a resource.
find_package(Qt6 6.4 REQUIRED COMPONENTS Qml)
target_link_libraries(ravu_desktop PUBLIC Qt6::Qml)
qt_add_resources(ravu_desktop ravu_ui_globals
  PREFIX /ravu/globals
  BASE ${CMAKE_CURRENT_LIST_DIR}/ui/qml
  FILES ${CMAKE_CURRENT_LIST_DIR}/ui/qml/Tr.qml)
