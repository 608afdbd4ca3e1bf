# Test helpers shared by the areas that talk to a real SNMP peer: the private
# snmpd / snmptrapd fixture (agent_fixture.h) and the scripted UDP peer
# (fake_responder.h).
add_library(kelvast_test_agent STATIC ${CMAKE_CURRENT_SOURCE_DIR}/agent_fixture.cpp
                                      ${CMAKE_CURRENT_SOURCE_DIR}/fake_responder.cpp)
target_include_directories(kelvast_test_agent PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
target_compile_definitions(kelvast_test_agent PUBLIC KELVAST_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
target_link_libraries(kelvast_test_agent PUBLIC kelvast_snmp GTest::gtest)

# kelvast_netns_test(NAME LABEL SOURCES...): like kelvast_test, but the binary
# links the helpers above and runs in a private network namespace of its own
# (tests/netns-run), where it may own UDP ports 161 and 162 on loopback.
function(kelvast_netns_test name label)
  add_executable(${name} ${ARGN})
  target_link_libraries(${name} PRIVATE kelvast_test_agent kelvast_snmp GTest::gtest
                                        GTest::gtest_main)
  add_test(NAME ${name} COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/netns-run $<TARGET_FILE:${name}>)
  set_tests_properties(${name} PROPERTIES LABELS ${label} TIMEOUT 300 ENVIRONMENT "MIBS=")
endfunction()
