# What `cmake --install` puts where, and the packages CPack makes of it.
# Two install components:
#   dev      the library, its headers, the CMake package KelvastSnmp and the
#            pkg-config file kelvast-snmp.pc
#   runtime  the programs, and on Linux their man pages, the menu entry, the
#            icons and the bash completion
# scripts/package builds the Debian packages: kelvast-snmp (runtime) and
# libkelvast-snmp-dev (dev).
include(CMakePackageConfigHelpers)

set(KELVAST_PACKAGING_DIR ${CMAKE_CURRENT_LIST_DIR})
set(KELVAST_CMAKE_INSTALL_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/KelvastSnmp)

# --- the library ------------------------------------------------------------
install(TARGETS kelvast_snmp EXPORT KelvastSnmpTargets
        ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT dev
        FILE_SET HEADERS DESTINATION ${CMAKE_INSTALL_INCLUDEDIR} COMPONENT dev)
# An install with stripping (the packages) drops the library's debugging
# information too; `strip` alone leaves a static library as it is.
if(CMAKE_STRIP)
  install(CODE "if(CMAKE_INSTALL_DO_STRIP)
  execute_process(COMMAND \"${CMAKE_STRIP}\" --strip-debug --remove-section=.comment
    \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_LIBDIR}/$<TARGET_FILE_NAME:kelvast_snmp>\")
endif()" COMPONENT dev)
endif()
install(EXPORT KelvastSnmpTargets NAMESPACE KelvastSnmp:: DESTINATION ${KELVAST_CMAKE_INSTALL_DIR}
        COMPONENT dev)
configure_package_config_file(
  ${KELVAST_PACKAGING_DIR}/KelvastSnmpConfig.cmake.in
  ${CMAKE_CURRENT_BINARY_DIR}/KelvastSnmpConfig.cmake INSTALL_DESTINATION ${KELVAST_CMAKE_INSTALL_DIR})
write_basic_package_version_file(${CMAKE_CURRENT_BINARY_DIR}/KelvastSnmpConfigVersion.cmake
                                 COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/KelvastSnmpConfig.cmake
              ${CMAKE_CURRENT_BINARY_DIR}/KelvastSnmpConfigVersion.cmake
        DESTINATION ${KELVAST_CMAKE_INSTALL_DIR} COMPONENT dev)

# kelvast-snmp.pc names the prefix it was installed to, so it is written at
# install time (`cmake --install --prefix` may differ from the configured one).
foreach(kind LIBDIR INCLUDEDIR)
  if(IS_ABSOLUTE "${CMAKE_INSTALL_${kind}}")
    set(KELVAST_PC_${kind} "${CMAKE_INSTALL_${kind}}")
  else()
    set(KELVAST_PC_${kind} "\${prefix}/${CMAKE_INSTALL_${kind}}")
  endif()
endforeach()
set(KELVAST_PC_PREFIX "@KELVAST_PC_PREFIX@")  # filled in at install time
configure_file(${KELVAST_PACKAGING_DIR}/kelvast-snmp.pc.in
               ${CMAKE_CURRENT_BINARY_DIR}/kelvast-snmp.pc.in @ONLY)
install(CODE "set(KELVAST_PC_PREFIX \"\${CMAKE_INSTALL_PREFIX}\")
configure_file(\"${CMAKE_CURRENT_BINARY_DIR}/kelvast-snmp.pc.in\"
               \"${CMAKE_CURRENT_BINARY_DIR}/kelvast-snmp.pc\" @ONLY)"
        COMPONENT dev)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/kelvast-snmp.pc
        DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig COMPONENT dev)

# --- the programs -------------------------------------------------------------
if(TARGET kelvast-snmp)
  install(TARGETS kelvast-snmp RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT runtime)
endif()
if(TARGET kelvast-snmp-test)
  install(TARGETS kelvast-snmp-test RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
          COMPONENT runtime)
endif()

if(TARGET kelvast-snmp-workbench)
  install(TARGETS kelvast-snmp-workbench RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
          COMPONENT runtime)
endif()

if(UNIX AND NOT APPLE)
  include(${KELVAST_PACKAGING_DIR}/linux.cmake)
endif()
include(${KELVAST_PACKAGING_DIR}/cpack.cmake)
