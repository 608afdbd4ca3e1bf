# Names on the command line: kelvast-snmp against the private snmpd, compared
# with net-snmp's snmpwalk / snmptable / snmptranslate given the same MIB files
# (erlang-snmp's SMI modules and tests/mibs).
if(TARGET kelvast_cli AND TARGET mib_unit_tests)
  kelvast_netns_test(names_cli_tests names names_cli_test.cpp)
  target_compile_definitions(
    names_cli_tests PRIVATE KELVAST_CLI_PATH="$<TARGET_FILE:kelvast-snmp>"
                            KELVAST_TEST_MIB_DIR="${CMAKE_CURRENT_SOURCE_DIR}/mibs"
                            KELVAST_ERLANG_MIB_DIR="${KELVAST_ERLANG_MIB_DIR}"
                            KELVAST_HAVE_LIBSMI=$<BOOL:${KELVAST_HAVE_LIBSMI}>)
  add_dependencies(names_cli_tests kelvast-snmp)
  set_tests_properties(
    names_cli_tests
    PROPERTIES ENVIRONMENT
               "MIBS=;LSAN_OPTIONS=suppressions=${CMAKE_CURRENT_SOURCE_DIR}/libsmi.lsan:fast_unwind_on_malloc=0:print_suppressions=0"
  )
endif()
