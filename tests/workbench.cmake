# The desktop workbench (built only with the workbench option).
if(TARGET kelvast_workbench)
  # Its models and logic, offscreen; the agent store against a Secret Service
  # started for the run (gnome-keyring in a private D-Bus session).
  add_executable(workbench_tests workbench_test.cpp)
  target_link_libraries(workbench_tests PRIVATE kelvast_workbench GTest::gtest GTest::gtest_main)
  add_test(NAME workbench_tests
           COMMAND dbus-run-session -- sh -c
                   "echo -n test | gnome-keyring-daemon --unlock --components=secrets >/dev/null && exec \"$0\""
                   $<TARGET_FILE:workbench_tests>)
  set_tests_properties(workbench_tests PROPERTIES LABELS workbench TIMEOUT 300 ENVIRONMENT
                                                  "QT_QPA_PLATFORM=offscreen;MIBS=")
  # The same store with no keyring to be had: secrets stay in memory.
  add_test(NAME workbench_no_keyring_tests COMMAND workbench_tests --gtest_filter=AgentStore*)
  set_tests_properties(
    workbench_no_keyring_tests
    PROPERTIES LABELS workbench TIMEOUT 120 ENVIRONMENT
               "QT_QPA_PLATFORM=offscreen;MIBS=;KELVAST_TEST_NO_KEYRING=1;DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent/bus")
endif()
