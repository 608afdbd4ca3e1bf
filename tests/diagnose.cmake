# The check-up of an agent (tools/diagnose.h, kelvast-snmp diagnose): against
# snmpd set up per case and scripted peers in a network namespace of their
# own, and against pysnmp's and Erlang/OTP's agents.
if(TARGET kelvast-snmp)
  kelvast_netns_test(diagnose_tests diagnose diagnose_test.cpp)
  target_link_libraries(diagnose_tests PRIVATE kelvast_tools kelvast_test_peers)
  target_compile_definitions(diagnose_tests PRIVATE KELVAST_CLI_PATH="$<TARGET_FILE:kelvast-snmp>")
  add_dependencies(diagnose_tests kelvast-snmp)
endif()
# pysnmp's and Erlang/OTP's agents (tests/peer_fixture.h).
if(TARGET kelvast_tools)
  kelvast_netns_test(diagnose_peer_tests diagnose diagnose_peer_test.cpp)
  target_link_libraries(diagnose_peer_tests PRIVATE kelvast_tools kelvast_test_peers)
endif()
