# The desktop program's forms: every .qml and .js file under ui/ joins the one
# QML module "RavuConnect" of the library `ravu_desktop`, under its path
# relative to ui/ (so ui/Main.qml is qrc:/qt/qml/RavuConnect/Main.qml).
# Include this file from the directory that creates the library.
find_package(Qt6 6.4 REQUIRED COMPONENTS Qml Quick)
# The module's compiled resources reach every target that links the library,
# in whatever directory, through generator expressions that name Qt's own
# targets: make Qt's targets found here visible everywhere, as a find_package
# at the top level would.
get_property(ravu_imported DIRECTORY PROPERTY IMPORTED_TARGETS)
foreach(imported ${ravu_imported})
  get_target_property(is_global ${imported} IMPORTED_GLOBAL)
  if(imported MATCHES "^Qt6::" AND NOT is_global)
    set_target_properties(${imported} PROPERTIES IMPORTED_GLOBAL TRUE)
  endif()
endforeach()

set(RAVU_UI_DIR ${CMAKE_CURRENT_LIST_DIR})
file(GLOB_RECURSE RAVU_UI_FILES CONFIGURE_DEPENDS ${RAVU_UI_DIR}/*.qml ${RAVU_UI_DIR}/*.js)
list(SORT RAVU_UI_FILES)
foreach(file ${RAVU_UI_FILES})
  file(RELATIVE_PATH alias ${RAVU_UI_DIR} ${file})
  set_source_files_properties(${file} PROPERTIES QT_RESOURCE_ALIAS ${alias})
  if(file MATCHES "\\.qml$")
    file(STRINGS ${file} singleton_pragma REGEX "^pragma Singleton")
    if(singleton_pragma)
      set_source_files_properties(${file} PROPERTIES QT_QML_SINGLETON_TYPE TRUE)
    endif()
  endif()
endforeach()

# Type registration reads the moc output of the library's C++ types.
set_target_properties(ravu_desktop PROPERTIES AUTOMOC ON)
qt_add_qml_module(ravu_desktop
  URI RavuConnect
  VERSION 1.0
  RESOURCE_PREFIX /qt/qml
  OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/qml/RavuConnect
  QML_FILES ${RAVU_UI_FILES})
target_link_libraries(ravu_desktop PUBLIC Qt6::Qml Qt6::Quick)
