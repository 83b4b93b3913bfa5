# The UI globals register themselves with the QML engine and carry the Tr
# helper as a resource.
find_package(Qt6 6.4 REQUIRED COMPONENTS Qml)
if(NOT DEFINED RAVU_UI_GLOBALS_TARGET)
  set(RAVU_UI_GLOBALS_TARGET ravu_desktop)
endif()
target_link_libraries(${RAVU_UI_GLOBALS_TARGET} PUBLIC Qt6::Qml)
qt_add_resources(${RAVU_UI_GLOBALS_TARGET} ravu_ui_globals
  PREFIX /ravu/globals
  BASE ${CMAKE_CURRENT_LIST_DIR}/ui/qml
  FILES ${CMAKE_CURRENT_LIST_DIR}/ui/qml/Tr.qml)
