# The workbench's graph, notifications and check-up panes, and the rates the
# graphs draw (tools/rate.h), which need no toolkit.
if(TARGET kelvast_tools)
  kelvast_test(rate_tests workbench rate_test.cpp)
  target_link_libraries(rate_tests PRIVATE kelvast_tools)
endif()

if(TARGET kelvast_workbench)
  find_package(Qt6 REQUIRED COMPONENTS Test)
  # The panes' logic and drawing, offscreen, with no network. The panes name
  # objects through the one name table (tools/names.h).
  kelvast_test(workbench_panes_tests workbench workbench_panes_test.cpp)
  target_link_libraries(workbench_panes_tests PRIVATE kelvast_workbench Qt6::Test)
  set_tests_properties(workbench_panes_tests PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen;MIBS=")
endif()

if(TARGET kelvast_workbench)
  # Against the private snmpd (and net-snmp's snmptrap), in a network
  # namespace of their own.
  kelvast_netns_test(workbench_panes_live_tests workbench workbench_panes_live_test.cpp)
  target_link_libraries(workbench_panes_live_tests PRIVATE kelvast_workbench Qt6::Test)
  set_tests_properties(workbench_panes_live_tests PROPERTIES ENVIRONMENT
                                                             "QT_QPA_PLATFORM=offscreen;MIBS=")
endif()
