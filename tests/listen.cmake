# kelvast-snmp's notifications as users run them, in a network namespace of
# their own: net-snmp's snmptrap and snmpinform (v1, v2c, v3) to `listen`, our
# `trap` and `inform` (v2c, v3) to snmptrapd, and a hostile sender.
if(TARGET kelvast-snmp)
  kelvast_netns_test(listen_tests listen listen_test.cpp)
  target_compile_definitions(listen_tests PRIVATE KELVAST_CLI_PATH="$<TARGET_FILE:kelvast-snmp>")
  add_dependencies(listen_tests kelvast-snmp)
endif()
