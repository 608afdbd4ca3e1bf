# The asynchronous requester against one process that plays 65,536 agents
# (mass_responder.cpp) and against a few real snmpd on addresses of their own.
add_executable(kelvast_mass_responder ${CMAKE_CURRENT_SOURCE_DIR}/mass_responder.cpp)

kelvast_netns_test(async_tests async async_test.cpp)
target_compile_definitions(async_tests
                           PRIVATE KELVAST_RESPONDER_PATH="$<TARGET_FILE:kelvast_mass_responder>")
add_dependencies(async_tests kelvast_mass_responder)
if(KELVAST_SANITIZE)
  # The sanitized build scans 127.1.0.0/20 instead of the whole /16.
  set_tests_properties(async_tests PROPERTIES ENVIRONMENT "MIBS=;KELVAST_MASS_PREFIX=20")
endif()

kelvast_netns_test(async_live_tests async async_live_test.cpp)

# scan and poll as a user runs them: the program against the responder and snmpd.
if(TARGET kelvast_cli)
  kelvast_netns_test(scan_cli_tests async scan_cli_test.cpp)
  target_link_libraries(scan_cli_tests PRIVATE kelvast_cli)
  target_compile_definitions(
    scan_cli_tests PRIVATE KELVAST_CLI_PATH="$<TARGET_FILE:kelvast-snmp>"
                           KELVAST_RESPONDER_PATH="$<TARGET_FILE:kelvast_mass_responder>")
  add_dependencies(scan_cli_tests kelvast-snmp kelvast_mass_responder)
endif()

# The engine's requests of every kind and tools::AsyncSession (the workbench's
# requests) against snmpd and a scripted peer, beside the blocking Session.
kelvast_netns_test(async_session_live_tests async async_session_live_test.cpp)
target_link_libraries(async_session_live_tests PRIVATE kelvast_tools)
