# The X11 clipboard owner talks to the X server through libxcb.
find_package(PkgConfig REQUIRED)
pkg_check_modules(RAVU_XCB REQUIRED IMPORTED_TARGET xcb)
target_link_libraries(ravu_desktop PRIVATE PkgConfig::RAVU_XCB)
