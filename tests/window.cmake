# The main window (built only with the Qt window option).
if(TARGET kelvast_window)
  find_package(Qt6 REQUIRED COMPONENTS Test)

  # Start state and presentation, with the query replaced: no network.
  kelvast_test(window_tests window window_test.cpp)
  target_link_libraries(window_tests PRIVATE kelvast_window Qt6::Test)
  set_tests_properties(window_tests PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen;MIBS=")

  # Clicks against the private test agent, in a network namespace of their own.
  kelvast_netns_test(window_click_tests window window_click_test.cpp)
  target_link_libraries(window_click_tests PRIVATE kelvast_window Qt6::Test)
  set_tests_properties(window_click_tests PROPERTIES ENVIRONMENT
                                                     "QT_QPA_PLATFORM=offscreen;MIBS=")
endif()
