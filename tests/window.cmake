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

  # On an X screen with a window manager (Xvfb and openbox): the framed window.
  add_executable(window_desktop_tests window_desktop_test.cpp)
  target_link_libraries(window_desktop_tests PRIVATE kelvast_window Qt6::Test GTest::gtest GTest::gtest_main)
  add_test(NAME window_desktop_tests COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/with-desktop
                                             $<TARGET_FILE:window_desktop_tests>)
  set_tests_properties(
    window_desktop_tests
    PROPERTIES LABELS window TIMEOUT 120 ENVIRONMENT
               "QT_QPA_PLATFORM=xcb;MIBS=;LSAN_OPTIONS=suppressions=${CMAKE_CURRENT_SOURCE_DIR}/desktop.lsan")

  # With only the fonts that our scripts install: the face of the README's picture.
  add_executable(window_font_tests window_font_test.cpp)
  target_link_libraries(window_font_tests PRIVATE kelvast_window Qt6::Test GTest::gtest GTest::gtest_main)
  add_test(NAME window_font_tests COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/with-installed-fonts
                                          $<TARGET_FILE:window_font_tests>)
  set_tests_properties(window_font_tests PROPERTIES LABELS window ENVIRONMENT
                                                    "QT_QPA_PLATFORM=offscreen;MIBS=")
endif()
