# What the command line and the desktop programs share (tools/): recordings.
if(TARGET kelvast_tools)
  kelvast_test(recording_tests tools recording_test.cpp)
  target_link_libraries(recording_tests PRIVATE kelvast_tools)
endif()
