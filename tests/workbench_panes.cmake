# The workbench's graph, notifications and check-up panes, and the rates the
# graphs draw (tools/rate.h), which need no toolkit.
if(TARGET kelvast_tools)
  kelvast_test(rate_tests workbench rate_test.cpp)
  target_link_libraries(rate_tests PRIVATE kelvast_tools)
endif()
