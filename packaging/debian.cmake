# Installs the Debian way and describes the .deb that CPack makes from the
# install rules (scripts/package.sh): the manual page and the changelog
# compressed, the licence as a machine-readable copyright file.
set(TVX_MAINTAINER "tvxcost developers <tvxcost@example.org>")

find_program(TVX_GZIP gzip REQUIRED)

# The licence's terms, indented as a copyright file's paragraph wants them:
# one blank in front, a "." for an empty line.
file(READ ${CMAKE_SOURCE_DIR}/LICENSE tvx_license)
string(FIND "${tvx_license}" "Permission is hereby granted" tvx_terms)
string(SUBSTRING "${tvx_license}" ${tvx_terms} -1 tvx_license)
string(STRIP "${tvx_license}" tvx_license)
string(REPLACE "\n\n" "\n.\n" tvx_license "${tvx_license}")
string(REPLACE "\n" "\n " TVX_LICENSE_BODY " ${tvx_license}")
configure_file(${CMAKE_SOURCE_DIR}/packaging/copyright.in ${CMAKE_BINARY_DIR}/debian/copyright @ONLY)
configure_file(${CMAKE_SOURCE_DIR}/packaging/changelog.in ${CMAKE_BINARY_DIR}/debian/changelog @ONLY)

# gzip -n: no name or time in the header, so the same sources give the same package.
foreach(doc tvxcost.1 debian/changelog)
  add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/${doc}.gz
                     COMMAND ${TVX_GZIP} -9nf -k ${CMAKE_BINARY_DIR}/${doc}
                     DEPENDS ${CMAKE_BINARY_DIR}/${doc} VERBATIM)
  list(APPEND tvx_docs ${CMAKE_BINARY_DIR}/${doc}.gz)
endforeach()
add_custom_target(tvx_debian_docs ALL DEPENDS ${tvx_docs})

install(FILES ${CMAKE_BINARY_DIR}/tvxcost.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${CMAKE_BINARY_DIR}/debian/copyright ${CMAKE_BINARY_DIR}/debian/changelog.gz
        DESTINATION ${CMAKE_INSTALL_DOCDIR})

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tvxcost)
set(CPACK_PACKAGE_VENDOR "the tvxcost developers")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "cost report of the calls of a Tarvex mailer")
string(JOIN "\n" CPACK_PACKAGE_DESCRIPTION
  "tvxcost reads the configuration of a Tarvex mailer, a point-to-point"
  "mailer of a hobbyist mail network, to find the cost logs of its tasks."
  "It keeps the calls that fall into a date range and match a list of"
  "addresses, orders them by time and writes a fixed-column cost report"
  "with totals. It reads a DOS installation of the mailer in place.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${TVX_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION comm)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)
include(CPack)
