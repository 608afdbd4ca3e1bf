# kelvast-snmp: argument parsing, formatting and OID helpers on their own, and the
# built program run as a subprocess against a private snmpd / snmptrapd and a
# scripted UDP peer.
if(TARGET kelvast_cli)
  kelvast_test(cli_unit_tests cli cli_unit_test.cpp)
  target_link_libraries(cli_unit_tests PRIVATE kelvast_cli)

  kelvast_netns_test(cli_tests cli cli_test.cpp)
  target_link_libraries(cli_tests PRIVATE kelvast_cli)
  target_compile_definitions(cli_tests PRIVATE KELVAST_CLI_PATH="$<TARGET_FILE:kelvast-snmp>"
                                               KELVAST_VERSION="${PROJECT_VERSION}")
  add_dependencies(cli_tests kelvast-snmp)
  # libsmi keeps what it read until the process ends (tests/libsmi.lsan).
  set_tests_properties(
    cli_tests
    PROPERTIES ENVIRONMENT
               "MIBS=;LSAN_OPTIONS=suppressions=${CMAKE_CURRENT_SOURCE_DIR}/libsmi.lsan:fast_unwind_on_malloc=0:print_suppressions=0"
  )
endif()
