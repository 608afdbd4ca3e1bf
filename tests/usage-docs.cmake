# The README's console examples and the man page's examples, run against a
# private snmpd and snmptrapd (tests/doc-examples): what the README shows must
# be what the program prints, and every example of the man page must run.
if(TARGET kelvast-snmp AND KELVAST_ERLANG_MIB_DIR)
  add_test(NAME doc_examples
           COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/netns-run ${CMAKE_CURRENT_SOURCE_DIR}/doc-examples
                   $<TARGET_FILE:kelvast-snmp> ${PROJECT_SOURCE_DIR} ${KELVAST_ERLANG_MIB_DIR})
  # libsmi keeps what it read until the process ends (tests/libsmi.lsan).
  set_tests_properties(
    doc_examples
    PROPERTIES
      LABELS cli TIMEOUT 300
      ENVIRONMENT
      "LSAN_OPTIONS=suppressions=${CMAKE_CURRENT_SOURCE_DIR}/libsmi.lsan:fast_unwind_on_malloc=0:print_suppressions=0"
  )
endif()
