# The packages CPack makes of the install components (see install.cmake).
# On Linux: Debian packages, one per component; `cpack -G DEB` in a build
# configured with the prefix /usr (scripts/package does both).
set(CPACK_PACKAGE_NAME kelvast-snmp)
set(CPACK_PACKAGE_VENDOR "Kelvast")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "Kelvast SNMP maintainers <kelvast-snmp@example.org>")
set(CPACK_PACKAGE_HOMEPAGE_URL "https://example.org/kelvast-snmp")
set(CPACK_PACKAGE_INSTALL_DIRECTORY "Kelvast SNMP")
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}/packages)
set(CPACK_COMPONENTS_ALL runtime dev)
set(CPACK_STRIP_FILES ON)
set(CPACK_SOURCE_GENERATOR "")
set(CPACK_PROJECT_CONFIG_FILE ${KELVAST_PACKAGING_DIR}/cpack-generators.cmake)

if(NOT WIN32)
  set(CPACK_GENERATOR DEB)
  set(CPACK_DEB_COMPONENT_INSTALL ON)
  # Installs with DESTDIR, so that the files written at install time (the
  # pkg-config file) name /usr and not the staging folder.
  set(CPACK_SET_DESTDIR ON)
  set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
  set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
      OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
  set(CPACK_DEBIAN_PACKAGE_SECTION net)
  set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
  # Dependencies on shared libraries: what dpkg-shlibdeps finds in the binaries.
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS OFF)

  set(CPACK_DEBIAN_RUNTIME_PACKAGE_NAME kelvast-snmp)
  set(CPACK_DEBIAN_RUNTIME_PACKAGE_SECTION net)
  # libcrypto is loaded when SNMPv3 first needs it, so no program links it; the
  # window needs a platform plugin of Qt to open at all, which no library links.
  set(CPACK_DEBIAN_RUNTIME_PACKAGE_DEPENDS "libssl3 | libssl3t64")
  if(TARGET kelvast-snmp-test)
    set(CPACK_DEBIAN_RUNTIME_PACKAGE_DEPENDS "${CPACK_DEBIAN_RUNTIME_PACKAGE_DEPENDS}, qt6-qpa-plugins")
    # The face the window asks for first that Debian has (others serve as well).
    set(CPACK_DEBIAN_RUNTIME_PACKAGE_RECOMMENDS "fonts-urw-base35")
  endif()
  # The first line is the synopsis; an empty line separates paragraphs.
  set(CPACK_DEBIAN_RUNTIME_DESCRIPTION
      "tools to test an SNMP agent
Kelvast SNMP Test is a small desktop window for network and systems people
who want to ask one SNMP agent for one value: type the agent's host, a
community and an object identifier, and see the value as text and as hex
bytes.

kelvast-snmp is its command-line companion for SNMP versions 1, 2c and 3
(user-based security with MD5, SHA-1 and SHA-2 digests, DES and AES
privacy), with text or JSON output:
 get, next, bulk, walk, bulkwalk and set ask one agent;
 table prints a conceptual table;
 trap and inform send notifications;
 listen receives traps and informs of every version;
 scan asks many agents at once who answers, and with which community;
 poll asks many agents for objects, once or at an interval;
 translate turns object names into identifiers and back, with MIB files.

Kelvast SNMP Workbench (kelvast-snmp-workbench) is a desktop workbench on the
same library: saved agents with their secrets in the desktop's keyring, a MIB
tree with module loading, get, next, walks, set and tables with results to
sort, filter and export, a table view and the log of the session.")

  set(CPACK_DEBIAN_DEV_PACKAGE_NAME libkelvast-snmp-dev)
  set(CPACK_DEBIAN_DEV_PACKAGE_SECTION libdevel)
  # What a program built with the library loads for SNMPv3 at run time.
  set(CPACK_DEBIAN_DEV_PACKAGE_DEPENDS "libssl3 | libssl3t64")
  set(CPACK_DEBIAN_DEV_DESCRIPTION
      "SNMP client library for versions 1, 2c and 3 - development files
The Kelvast SNMP client library, in C++20: a BER codec, the SNMP message
record for versions 1, 2c and 3 (user-based security: HMAC with MD5, SHA-1
and SHA-2, DES and AES privacy), a blocking UDP requester, an asynchronous
requester that talks to many agents at once, and a receiver of traps and
informs.

This package holds the static library, its public headers (included as
<kelvast/snmp/snmpsend.h>), the CMake package KelvastSnmp (target
KelvastSnmp::kelvast_snmp) and the pkg-config file kelvast-snmp.pc.")
endif()

include(CPack)
