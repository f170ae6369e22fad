# Installation and the Debian package.
#
# `cmake --install` (with any prefix, and with DESTDIR) installs the bundle
# whole to <prefix>/lib/tarsel-session-converter, with the layout it has in
# the build folder, and a relative symbolic link to its executable as the
# launcher <prefix>/bin/tarsel-session-converter. Around it go the desktop
# entry, the MIME package, the AppStream metainfo, the icons, the manual page
# and the copyright and changelog files, each where the FHS and the
# freedesktop.org specifications put it. Executables are installed as
# targets, so `cmake --install --strip` and CPack strip them.
set(TARSEL_INSTALL_BUNDLE_DIR "" CACHE STRING
  "Where the bundle is installed: relative to the prefix, or absolute (empty: lib/tarsel-session-converter)")
set(TARSEL_PACKAGE_NAME tarsel-session-converter)
set(TARSEL_APP_ID org.tarsel.SessionConverter)
set(TARSEL_CONTACT "Tarsel <support@tarsel.invalid>")
# TARSEL_HOMEPAGE, the project's site, is set in CMakeLists.txt: the About
# dialog shows it too.
# The metainfo's licence is the one packaging/copyright states for the
# whole of the package, as the About dialog shows it.
string(REGEX MATCH "\nFiles: \\*\nCopyright: [^\n]*\nLicense: ([^\n]+)" licence_match "${TARSEL_COPYRIGHT_FILE}")
if(NOT CMAKE_MATCH_1)
  message(FATAL_ERROR "packaging/copyright: no 'Files: *' paragraph with a one-line Copyright and a License")
endif()
set(TARSEL_LICENSE "${CMAKE_MATCH_1}")

set(bundle_dest "${TARSEL_INSTALL_BUNDLE_DIR}")
if(NOT bundle_dest)
  set(bundle_dest lib/tarsel-session-converter)
endif()
set(packaging_out "${CMAKE_BINARY_DIR}/packaging")
file(MAKE_DIRECTORY "${packaging_out}")

# ---------------------------------------------------------------- the bundle

install(TARGETS tarsel_app RUNTIME DESTINATION "${bundle_dest}/Contents/bin")
install(TARGETS tarsel_demo_engine RUNTIME DESTINATION "${bundle_dest}/Contents/Helpers")
install(TARGETS tarsel_keeper RUNTIME DESTINATION "${bundle_dest}/Contents/Helpers")
install(FILES "${TARSEL_BUNDLE_CONTENTS}/Info.plist" DESTINATION "${bundle_dest}/Contents")
install(DIRECTORY "${CMAKE_SOURCE_DIR}/ui/" DESTINATION "${bundle_dest}/Contents/Resources/ui")
install(DIRECTORY "${TARSEL_BUNDLE_ICON_DIR}" DESTINATION "${bundle_dest}/Contents/Resources/icons")

# The launcher: relative when the bundle is below the prefix, so that it
# works under any prefix and inside DESTDIR.
if(IS_ABSOLUTE "${bundle_dest}")
  set(launcher_target "${bundle_dest}/Contents/bin/${TARSEL_EXECUTABLE_NAME}")
else()
  file(RELATIVE_PATH launcher_target "/prefix/bin" "/prefix/${bundle_dest}/Contents/bin/${TARSEL_EXECUTABLE_NAME}")
endif()
file(CREATE_LINK "${launcher_target}" "${packaging_out}/${TARSEL_EXECUTABLE_NAME}" SYMBOLIC)
install(FILES "${packaging_out}/${TARSEL_EXECUTABLE_NAME}" DESTINATION bin)

# ---------------------------------------------------------------- releases

# packaging/changelog is the release history. Its latest entry must be the
# project's version, the one Info.plist carries; the metainfo's releases are
# read from it, so none of the three can drift from the others.
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS packaging/changelog packaging/description)
file(STRINGS packaging/changelog changelog_lines)
set(TARSEL_METAINFO_RELEASES "")
set(release_version "")
set(latest_version "")
set(months Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec)
foreach(line IN LISTS changelog_lines)
  if(line MATCHES "^${TARSEL_PACKAGE_NAME} \\(([^)]+)\\) ")
    set(release_version "${CMAKE_MATCH_1}")
    if(NOT latest_version)
      set(latest_version "${release_version}")
    endif()
  elseif(line MATCHES "^ -- .*>  [A-Z][a-z][a-z], ([0-9][0-9]?) ([A-Z][a-z][a-z]) ([0-9][0-9][0-9][0-9]) ")
    set(day "${CMAKE_MATCH_1}")
    set(year "${CMAKE_MATCH_3}")
    list(FIND months "${CMAKE_MATCH_2}" month)
    math(EXPR month "${month} + 1")
    if(month LESS 10)
      set(month "0${month}")
    endif()
    if(day LESS 10 AND NOT day MATCHES "^0")
      set(day "0${day}")
    endif()
    string(APPEND TARSEL_METAINFO_RELEASES
      "    <release version=\"${release_version}\" date=\"${year}-${month}-${day}\"/>\n")
  endif()
endforeach()
if(NOT latest_version STREQUAL PROJECT_VERSION)
  message(FATAL_ERROR "packaging/changelog: the latest entry is '${latest_version}', the project's version is ${PROJECT_VERSION}")
endif()
string(STRIP "${TARSEL_METAINFO_RELEASES}" TARSEL_METAINFO_RELEASES)

configure_file(packaging/${TARSEL_APP_ID}.metainfo.xml.in "${packaging_out}/${TARSEL_APP_ID}.metainfo.xml" @ONLY)

# ---------------------------------------------------------------- compressed files

# Manual page and changelog, compressed as Debian wants them: at the highest
# level and without a time stamp.
configure_file(packaging/${TARSEL_EXECUTABLE_NAME}.1.in "${packaging_out}/man/${TARSEL_EXECUTABLE_NAME}.1" @ONLY)
configure_file(packaging/changelog "${packaging_out}/changelog" COPYONLY)
find_program(TARSEL_GZIP gzip REQUIRED)
set(compressed "")
foreach(file "man/${TARSEL_EXECUTABLE_NAME}.1" changelog)
  add_custom_command(OUTPUT "${packaging_out}/${file}.gz"
    COMMAND ${TARSEL_GZIP} -9nkf "${packaging_out}/${file}"
    DEPENDS "${packaging_out}/${file}"
    COMMENT "Compressing ${file}"
    VERBATIM)
  list(APPEND compressed "${packaging_out}/${file}.gz")
endforeach()
add_custom_target(tarsel_packaging_files ALL DEPENDS ${compressed})

# ---------------------------------------------------------------- desktop files

set(doc_dest share/doc/${TARSEL_PACKAGE_NAME})
install(FILES packaging/${TARSEL_APP_ID}.desktop DESTINATION share/applications)
install(FILES packaging/${TARSEL_APP_ID}.mime.xml DESTINATION share/mime/packages RENAME ${TARSEL_APP_ID}.xml)
install(FILES "${packaging_out}/${TARSEL_APP_ID}.metainfo.xml" DESTINATION share/metainfo)
install(FILES packaging/${TARSEL_APP_ID}.svg DESTINATION share/icons/hicolor/scalable/apps)
install(FILES packaging/${TARSEL_APP_ID}-symbolic.svg DESTINATION share/icons/hicolor/symbolic/apps)
foreach(size 16 22 24 32 48 64 96 128 256 512)
  install(FILES packaging/icons/${size}/${TARSEL_APP_ID}.png DESTINATION share/icons/hicolor/${size}x${size}/apps)
endforeach()
install(FILES "${packaging_out}/man/${TARSEL_EXECUTABLE_NAME}.1.gz" DESTINATION share/man/man1)
install(FILES packaging/copyright "${packaging_out}/changelog.gz" DESTINATION ${doc_dest})
install(FILES packaging/lintian-overrides DESTINATION share/lintian/overrides RENAME ${TARSEL_PACKAGE_NAME})

# ---------------------------------------------------------------- the package

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ${TARSEL_PACKAGE_NAME})
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Tarsel")
set(CPACK_PACKAGE_CONTACT "${TARSEL_CONTACT}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "desktop converter for Pro Tools sessions")
file(READ packaging/description CPACK_PACKAGE_DESCRIPTION)
string(STRIP "${CPACK_PACKAGE_DESCRIPTION}" CPACK_PACKAGE_DESCRIPTION)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
# The real shared-library dependencies, read off the binaries.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The bundle's icon is an SVG, which GTK draws through this loader; GTK
# itself only recommends it. The page's web process runs in WebKit's
# sandbox, which needs bubblewrap and the D-Bus proxy: the shell asks for
# them itself, whatever WebKit's own package asks for.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "librsvg2-common, bubblewrap, xdg-dbus-proxy")
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "xdg-desktop-portal-gtk")
set(CPACK_OUTPUT_FILE_PREFIX "${CMAKE_BINARY_DIR}/packages")
include(CPack)
