# The Debian package of a store PC (scripts/package.sh builds it):
#
#   /opt/tarnvik/tarnvik, tarnvik-secrets  the program reads configPDV.txt
#                                          beside itself
#   /opt/tarnvik/configPDV.txt             the store's settings, no file of
#                                          the package: postinst makes it from
#                                          the example only where none is
#   /usr/share/tarnvik/configPDV.example.txt  the example (not under doc/,
#                                          which slim systems leave out)
#   /opt/tarnvik/tarnvik-autostart         starts it for the tarnvik group,
#                                          writing to /var/lib/tarnvik
#   /opt/tarnvik/listagemCSV.txt           a link to the price list in
#                                          /var/lib/tarnvik, where the price
#                                          checkers used to find it
#   /var/lib/tarnvik                       the group's data folder
#   /usr/lib/tmpfiles.d/tarnvik.conf       /run/tarnvik, the lock's folder
#                                          (root:tarnvik 0750), and its lock
#                                          file (root:tarnvik 0660), at boot
#   /usr/bin/tarnvik, tarnvik-secrets      links to the above
#   desktop entry, hicolor icon, /etc/xdg/autostart entry
#   /var/lib/tarnvik/metrics               tarnvik.prom, the agent's state for
#                                          node_exporter (group tarnvik, 2775)
#   /usr/share/tarnvik/tarnvik-alerts.yml  example alert rules (not under doc/,
#                                          which slim systems leave out)
#   /lib/systemd/system/tarnvik.service    the agent without a desktop, as the
#                                          account tarnvik-agent (disabled)
#   /usr/share/doc/tarnvik                 copyright, changelog.gz (what
#                                          `apt changelog tarnvik` shows; the
#                                          name of a native package's, the
#                                          version having no Debian revision)
#   /usr/share/man/man1                    tarnvik.1, tarnvik-secrets.1
#
# /opt/tarnvik is root's alone; the data folder and the lock's folder belong
# to the group tarnvik (created by postinst); see packaging/postinst.
# Destinations are relative to the package root, so `cmake --install` only
# makes sense with --prefix / (or DESTDIR).

set(TARNVIK_PACKAGING_DIR ${PROJECT_SOURCE_DIR}/packaging)
set(TARNVIK_OPT opt/tarnvik)

install(TARGETS tarnvik tarnvik-secrets RUNTIME DESTINATION ${TARNVIK_OPT})
install(PROGRAMS ${TARNVIK_PACKAGING_DIR}/tarnvik-autostart ${TARNVIK_PACKAGING_DIR}/tarnvik-menu
        DESTINATION ${TARNVIK_OPT})
# The settings are the store's: a conffile would make dpkg ask on every
# store the first time the example changes (and stop an unattended upgrade).
install(FILES ${TARNVIK_PACKAGING_DIR}/configPDV.txt DESTINATION usr/share/tarnvik
        RENAME configPDV.example.txt)

install(DIRECTORY DESTINATION var/lib/tarnvik/metrics)
install(FILES ${TARNVIK_PACKAGING_DIR}/tarnvik-alerts.yml
        DESTINATION usr/share/tarnvik)

# The links are made in the build tree and installed as links.
set(link_dir ${CMAKE_CURRENT_BINARY_DIR}/packaging/bin)
file(MAKE_DIRECTORY ${link_dir})
foreach(program tarnvik tarnvik-secrets)
  file(CREATE_LINK /${TARNVIK_OPT}/${program} ${link_dir}/${program} SYMBOLIC)
  install(FILES ${link_dir}/${program} DESTINATION usr/bin)
endforeach()
set(TARNVIK_DATA var/lib/tarnvik)
set(price_list_link ${CMAKE_CURRENT_BINARY_DIR}/packaging/listagemCSV.txt)
file(CREATE_LINK /${TARNVIK_DATA}/listagemCSV.txt ${price_list_link} SYMBOLIC)
install(FILES ${price_list_link} DESTINATION ${TARNVIK_OPT})
install(DIRECTORY DESTINATION ${TARNVIK_DATA})
install(FILES ${TARNVIK_PACKAGING_DIR}/tarnvik.tmpfiles DESTINATION usr/lib/tmpfiles.d
        RENAME tarnvik.conf)

# The agent without a desktop, disabled until a store enables it.
install(FILES ${TARNVIK_PACKAGING_DIR}/tarnvik.service DESTINATION lib/systemd/system)

install(FILES ${TARNVIK_PACKAGING_DIR}/tarnvik.desktop DESTINATION usr/share/applications)
install(FILES ${PROJECT_SOURCE_DIR}/src/gui/pictures/tarnvik.png
        DESTINATION usr/share/icons/hicolor/128x128/apps)
install(FILES ${TARNVIK_PACKAGING_DIR}/tarnvik-autostart.desktop DESTINATION etc/xdg/autostart
        RENAME tarnvik.desktop)

# Every file under /etc is a conffile; the store's configPDV.txt is not one.
set(conffiles ${CMAKE_CURRENT_BINARY_DIR}/packaging/conffiles)
file(WRITE ${conffiles} "/etc/xdg/autostart/tarnvik.desktop\n")

# The package's version: cmake/version.cmake.

# The changelog a technician reads with `apt changelog tarnvik` (and
# apt-listchanges before an upgrade): packaging/changelog, in Debian's
# format, its first entry the release being built.
set(changelog ${TARNVIK_PACKAGING_DIR}/changelog)
file(STRINGS ${changelog} changelog_top LIMIT_COUNT 1)
string(FIND "${changelog_top}" "tarnvik (${TARNVIK_PACKAGE_VERSION}) " changelog_at)
if(NOT changelog_at EQUAL 0)
  message(FATAL_ERROR "packaging/changelog must begin with the entry of ${TARNVIK_PACKAGE_VERSION} "
                      "(got '${changelog_top}'): add one for each release")
endif()
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${changelog})
# Compressed without a name or a time stamp, so that one release's package
# is built the same every time; the manual pages likewise.
function(tarnvik_gzip source target)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${source})
  execute_process(COMMAND gzip -9nc ${source} OUTPUT_FILE ${target} RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "could not compress ${source}")
  endif()
endfunction()
set(doc_dir ${CMAKE_CURRENT_BINARY_DIR}/packaging/doc)
file(MAKE_DIRECTORY ${doc_dir})
tarnvik_gzip(${changelog} ${doc_dir}/changelog.gz)
install(FILES ${doc_dir}/changelog.gz ${TARNVIK_PACKAGING_DIR}/copyright
        DESTINATION usr/share/doc/tarnvik)
install(FILES ${TARNVIK_PACKAGING_DIR}/lintian-overrides DESTINATION usr/share/lintian/overrides
        RENAME tarnvik)
foreach(page tarnvik.1 tarnvik-secrets.1)
  tarnvik_gzip(${TARNVIK_PACKAGING_DIR}/${page} ${doc_dir}/${page}.gz)
  install(FILES ${doc_dir}/${page}.gz DESTINATION usr/share/man/man1)
endforeach()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tarnvik)
set(CPACK_PACKAGE_VERSION ${TARNVIK_PACKAGE_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Synchronisation agent of a franchise store's POS terminals")
# CPack puts the summary first and indents these lines itself.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "Tarnvik runs beside the store's local Firebird database. It uploads every
pending sale and cash withdrawal to the franchise's web service, downloads
the franchise's clients and products, and writes the price list for the
price checkers. `tarnvik --check` says whether the terminal is set up.")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "Tarnvik developers <tarnvik@example.com>")
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
# dpkg-shlibdeps finds the linked libraries; the Firebird driver is a Qt
# plugin loaded at run time (it brings the Firebird client library). A
# database on this PC, opened without a server, needs the engine as well.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libqt6sql6-ibase, libfbclient2, qt6-translations-l10n")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "firebird3.0-server-core")
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "prometheus-node-exporter")
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA
    "${conffiles};${TARNVIK_PACKAGING_DIR}/preinst;${TARNVIK_PACKAGING_DIR}/postinst;${TARNVIK_PACKAGING_DIR}/prerm;${TARNVIK_PACKAGING_DIR}/postrm")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)
