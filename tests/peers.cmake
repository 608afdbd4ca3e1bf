# Agents, notification receivers and senders that nobody on the project wrote,
# started by the tests on loopback in a network namespace of their own:
# pysnmp's (tests/pysnmp_peer.py) and Erlang/OTP's agent (tests/erlang-agent).
# Our tools are compared with net-snmp's on the same peer.
add_library(kelvast_test_peers STATIC ${CMAKE_CURRENT_SOURCE_DIR}/peer_fixture.cpp)
target_link_libraries(kelvast_test_peers PUBLIC kelvast_test_agent)
if(TARGET kelvast-snmp)
  foreach(peer pysnmp erlang)
    kelvast_netns_test(${peer}_peer_tests interop ${peer}_peer_test.cpp)
    target_link_libraries(${peer}_peer_tests PRIVATE kelvast_test_peers)
    target_compile_definitions(${peer}_peer_tests PRIVATE
                               KELVAST_CLI_PATH="$<TARGET_FILE:kelvast-snmp>")
    add_dependencies(${peer}_peer_tests kelvast-snmp)
  endforeach()
endif()
