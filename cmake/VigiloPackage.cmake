# The Debian package: `cpack -G DEB` in the build folder makes
# vigilo_<version>_<arch>.deb of what `cmake --install` puts in place, under /usr.

include(GNUInstallDirs)

set(VIGILO_PACKAGE_MAINTAINER "Vigilo developers <vigilo@example.org>"
    CACHE STRING "Maintainer field of the Debian package and its changelog")

# What Debian wants beside the program: the licence as the copyright file and
# a changelog, both in the package's documentation folder.
set(VIGILO_DOC_DIR ${CMAKE_INSTALL_DATADIR}/doc/vigilo)
install(FILES ${PROJECT_SOURCE_DIR}/LICENSE DESTINATION ${VIGILO_DOC_DIR} RENAME copyright)
string(TIMESTAMP VIGILO_PACKAGE_DATE "%a, %d %b %Y %H:%M:%S +0000" UTC)
file(WRITE ${PROJECT_BINARY_DIR}/package/changelog
     "vigilo (${PROJECT_VERSION}) unstable; urgency=medium\n\n"
     "  * Vigilo ${PROJECT_VERSION}.\n\n"
     " -- ${VIGILO_PACKAGE_MAINTAINER}  ${VIGILO_PACKAGE_DATE}\n")
execute_process(COMMAND gzip -9nc ${PROJECT_BINARY_DIR}/package/changelog
                OUTPUT_FILE ${PROJECT_BINARY_DIR}/package/changelog.gz COMMAND_ERROR_IS_FATAL ANY)
install(FILES ${PROJECT_BINARY_DIR}/package/changelog.gz DESTINATION ${VIGILO_DOC_DIR})

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME vigilo)
set(CPACK_PACKAGE_VENDOR "Vigilo developers")
set(CPACK_PACKAGE_CONTACT "${VIGILO_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "watch forum topics and tell of new replies")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)

# The install step runs with the final prefix and a staging DESTDIR, so the
# menu entry, written at install time, names /usr/libexec/vigilo/vigilo-launch.
set(CPACK_SET_DESTDIR ON)
set(CPACK_INSTALL_PREFIX /usr)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_NAME vigilo)
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The synopsis is the summary above; this is the extended description.
string(CONCAT CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "Vigilo watches topics of one web forum. It asks the forum's checker script\n"
    "over HTTP how many replies each watched topic has and tells of every change\n"
    "with a small pop-up in a corner of the screen; a click on it opens the topic\n"
    "at the first unseen reply. It lives in the system tray.\n"
    ".\n"
    "The package also holds vigilo-demo-forum, a small forum on this machine\n"
    "that Vigilo's default settings point at, to try Vigilo without a forum of\n"
    "one's own.")
# The libraries the program links come from dpkg-shlibdeps. Beside them it
# depends on libsecret, which QtKeychain loads only when it runs; xdg-open for
# the topic pages; the CA certificates for checkers on https.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libsecret-1-0, xdg-utils, ca-certificates")
# Vigilo starts and watches without these: a Secret Service keeps the proxy
# password (GNOME's keyring, KeePassXC, or on KDE kwalletd5, which serves the
# Secret Service API from KDE Frameworks 5.97 on), Qt's own translations put
# the standard buttons in the user's language, and the notices' sound (for
# those who want one) needs the desktop's sound theme and libcanberra's way to
# PulseAudio and PipeWire. Recommends, so that a KDE desktop is not handed a
# second keyring daemon.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS
    "gnome-keyring | keepassxc | libkf5wallet-bin (>= 5.97), qt6-translations-l10n, \
sound-theme-freedesktop, libcanberra-pulse")

include(CPack)
