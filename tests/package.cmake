# The library as another project uses it: the consumer project of
# tests/consumer built against this build's `cmake --install` and through
# add_subdirectory, each run against the private test agent. (The Debian
# packages are checked by tests/package-check, which scripts/test runs.)
# A sanitizer build installs a library that only a sanitizer build can link.
if(KELVAST_INSTALL AND NOT KELVAST_SANITIZE)
  add_test(NAME consumer_installed
           COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/netns-run ${CMAKE_CURRENT_SOURCE_DIR}/consumer-check
                   installed ${PROJECT_BINARY_DIR} ${CMAKE_CXX_COMPILER})
  add_test(NAME consumer_subdirectory
           COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/netns-run ${CMAKE_CURRENT_SOURCE_DIR}/consumer-check
                   subdirectory ${CMAKE_CXX_COMPILER})
  set_tests_properties(consumer_installed consumer_subdirectory
                       PROPERTIES LABELS package TIMEOUT 600 ENVIRONMENT "MIBS=")
endif()

# The man page and the bash completion know every command and option of
# kelvast-snmp -h (and of a command's own --help); the completion is the one
# the build writes from the option table.
if(TARGET kelvast-snmp AND TARGET kelvast-snmp-bash-completion)
  add_test(NAME manpage_covers_help
           COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/manpage-check $<TARGET_FILE:kelvast-snmp>
                   ${PROJECT_SOURCE_DIR}/packaging/man/kelvast-snmp.1
                   ${KELVAST_COMPLETION_FILE})
  set_tests_properties(manpage_covers_help PROPERTIES LABELS package TIMEOUT 60)
endif()
