# The main window's Inter faces (Debian's fonts-inter), compiled into the
# program so that text measures the same on every machine.
find_package(Qt6 6.4 REQUIRED COMPONENTS Quick)
set(RAVU_INTER_DIR /usr/share/fonts/opentype/inter)
qt_add_resources(ravu_desktop ravu_window_fonts
  PREFIX /ravu/fonts
  BASE ${RAVU_INTER_DIR}
  FILES ${RAVU_INTER_DIR}/Inter-Medium.otf ${RAVU_INTER_DIR}/Inter-Regular.otf ${RAVU_INTER_DIR}/Inter-SemiBold.otf)
