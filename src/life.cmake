# Start-up, placement and tray: the X11 client library, the session bus, and
# the program's artwork rendered at build time.
find_package(Qt6 6.4 REQUIRED COMPONENTS DBus Svg)
pkg_check_modules(XCB REQUIRED IMPORTED_TARGET xcb)
target_link_libraries(ravu_desktop PUBLIC Qt6::DBus PRIVATE PkgConfig::XCB)

# One SVG; every PNG of the icon is rendered from it by a small host tool.
add_executable(ravu_render_icon ${CMAKE_SOURCE_DIR}/tools/render_icon.cpp)
target_link_libraries(ravu_render_icon PRIVATE Qt6::Gui Qt6::Svg)
set(RAVU_ICON_SVG ${CMAKE_SOURCE_DIR}/packaging/icons/ravu-connect.svg)
set(RAVU_ICON_DIR ${CMAKE_BINARY_DIR}/icons)
foreach(size 24 32 48 128 256)
  set(png ${RAVU_ICON_DIR}/ravu-connect-${size}.png)
  add_custom_command(OUTPUT ${png}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${RAVU_ICON_DIR}
    COMMAND ravu_render_icon ${RAVU_ICON_SVG} ${size} ${png}
    DEPENDS ravu_render_icon ${RAVU_ICON_SVG}
    COMMENT "Rendering the icon at ${size} px" VERBATIM)
  list(APPEND RAVU_ICON_PNGS ${png})
endforeach()
# The menu icon sits beside the programs, where the install script takes it.
set(RAVU_MENU_ICON ${CMAKE_RUNTIME_OUTPUT_DIRECTORY}/ravu-connect.png)
add_custom_command(OUTPUT ${RAVU_MENU_ICON}
  COMMAND ${CMAKE_COMMAND} -E copy ${RAVU_ICON_DIR}/ravu-connect-256.png ${RAVU_MENU_ICON}
  DEPENDS ${RAVU_ICON_DIR}/ravu-connect-256.png VERBATIM)
add_custom_target(ravu_icons ALL DEPENDS ${RAVU_ICON_PNGS} ${RAVU_MENU_ICON})
# The tray's three sizes and the window icon go into the program.
foreach(size 24 32 48 128)
  ravu_desktop_embed(${RAVU_ICON_DIR}/ravu-connect-${size}.png ravu_icon_${size}_png)
endforeach()
