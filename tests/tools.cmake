# What the command line and the desktop programs share (tools/): recordings and
# the simulator's answers.
if(TARGET kelvast_tools)
  kelvast_test(recording_tests tools recording_test.cpp)
  kelvast_test(simulator_tests tools simulator_test.cpp)
  kelvast_test(engineid_tests tools engineid_test.cpp)
  target_link_libraries(engineid_tests PRIVATE kelvast_tools)
  kelvast_test(commandline_tests tools commandline_test.cpp)
  target_link_libraries(commandline_tests PRIVATE kelvast_tools)
  target_link_libraries(recording_tests PRIVATE kelvast_tools)
  target_link_libraries(simulator_tests PRIVATE kelvast_tools)
endif()
