# Installation and the Debian package.
#
# The bundle is installed whole. Under the system prefix /usr (as the package
# does) it goes to /opt/tarsel-session-converter; under any other prefix to
# <prefix>/lib/tarsel-session-converter. A launcher on the PATH, the desktop
# entry and the icon go below the prefix.
set(TARSEL_INSTALL_BUNDLE_DIR "" CACHE STRING
  "Where the bundle is installed (empty: /opt/tarsel-session-converter under the prefix /usr, else <prefix>/lib/tarsel-session-converter)")

install(CODE "
  set(bundle_dest \"${TARSEL_INSTALL_BUNDLE_DIR}\")
  if(NOT bundle_dest)
    if(CMAKE_INSTALL_PREFIX STREQUAL \"/usr\")
      set(bundle_dest /opt/tarsel-session-converter)
    else()
      set(bundle_dest \"\${CMAKE_INSTALL_PREFIX}/lib/tarsel-session-converter\")
    endif()
  endif()
  file(INSTALL \"${TARSEL_BUNDLE_DIR}/\" DESTINATION \"\${bundle_dest}\" USE_SOURCE_PERMISSIONS)
  file(MAKE_DIRECTORY \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/bin\")
  set(launcher \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/bin/${TARSEL_EXECUTABLE_NAME}\")
  file(REMOVE \"\${launcher}\")
  file(CREATE_LINK \"\${bundle_dest}/Contents/bin/${TARSEL_EXECUTABLE_NAME}\" \"\${launcher}\" SYMBOLIC)
  message(STATUS \"Installing: \${launcher} -> \${bundle_dest}/Contents/bin/${TARSEL_EXECUTABLE_NAME}\")
")
install(FILES packaging/org.tarsel.SessionConverter.desktop DESTINATION share/applications)
install(FILES packaging/org.tarsel.SessionConverter.mime.xml DESTINATION share/mime/packages RENAME org.tarsel.SessionConverter.xml)
install(FILES packaging/org.tarsel.SessionConverter.svg DESTINATION share/icons/hicolor/scalable/apps)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tarsel-session-converter)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Tarsel")
set(CPACK_PACKAGE_CONTACT "Tarsel <support@tarsel.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Desktop application that converts Pro Tools sessions")
set(CPACK_PACKAGE_DESCRIPTION "Hosts the converter's page in a window and runs the conversion engine.\nThe bundled engine is a demo that inspects sessions and simulates the conversion.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
# The real shared-library dependencies, read off the binaries.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "xdg-desktop-portal-gtk")
set(CPACK_OUTPUT_FILE_PREFIX "${CMAKE_BINARY_DIR}/packages")
include(CPack)
