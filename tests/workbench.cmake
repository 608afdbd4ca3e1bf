# The desktop workbench (built only with the workbench option).
if(TARGET kelvast_workbench)
  # Its models and logic, offscreen; the agent store against a Secret Service
  # started for the run (gnome-keyring in a private D-Bus session).
  add_executable(workbench_tests workbench_test.cpp)
  target_link_libraries(workbench_tests PRIVATE kelvast_workbench GTest::gtest GTest::gtest_main)
  add_test(NAME workbench_tests COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/with-keyring
                                         $<TARGET_FILE:workbench_tests>)
  # The built-in names stand for the default modules (no MIBS=): the models
  # show names, enumerations and hints. Modules load from the project's test
  # modules and the SMI modules that erlang-snmp ships.
  file(GLOB KELVAST_WORKBENCH_ERLANG_MIBS LIST_DIRECTORIES true /usr/lib/erlang/lib/snmp-*/mibs)
  list(SORT KELVAST_WORKBENCH_ERLANG_MIBS)
  list(POP_BACK KELVAST_WORKBENCH_ERLANG_MIBS KELVAST_WORKBENCH_ERLANG_MIB_DIR)
  # scripts/test exports MIBS= for every test: unset here.
  set_tests_properties(workbench_tests PROPERTIES ENVIRONMENT_MODIFICATION "MIBS=unset:")
  set_tests_properties(
    workbench_tests
    PROPERTIES
      LABELS workbench TIMEOUT 300 ENVIRONMENT
      "QT_QPA_PLATFORM=offscreen;MIBDIRS=${CMAKE_CURRENT_SOURCE_DIR}/mibs:${KELVAST_WORKBENCH_ERLANG_MIB_DIR};LSAN_OPTIONS=suppressions=${CMAKE_CURRENT_SOURCE_DIR}/libsmi.lsan:fast_unwind_on_malloc=0")
  # The same store with no keyring to be had: secrets stay in memory.
  add_test(NAME workbench_no_keyring_tests COMMAND workbench_tests --gtest_filter=AgentStore*)
  set_tests_properties(
    workbench_no_keyring_tests
    PROPERTIES LABELS workbench TIMEOUT 120 ENVIRONMENT
               "QT_QPA_PLATFORM=offscreen;MIBS=;KELVAST_TEST_NO_KEYRING=1;DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent/bus")
endif()

# The real window on an X screen with a window manager, in a network namespace
# with the private test agent, with a Secret Service of its own; screenshots of
# each state go to workbench-screens in the build directory (the README's
# pictures come from there: scripts/workbench-screenshots). A small screen of
# 1024x768, the window as large as the program makes it there.
if(TARGET kelvast_workbench AND TARGET kelvast_test_agent)
  find_package(Qt6 REQUIRED COMPONENTS Test)
  add_executable(workbench_desktop_tests workbench_desktop_test.cpp)
  target_link_libraries(workbench_desktop_tests PRIVATE kelvast_workbench kelvast_test_agent Qt6::Test
                                                        GTest::gtest GTest::gtest_main)
  target_compile_definitions(
    workbench_desktop_tests
    PRIVATE KELVAST_SCREENSHOT_DIR="${CMAKE_CURRENT_BINARY_DIR}/workbench-screens"
            KELVAST_WORKBENCH_PROGRAM="$<TARGET_FILE:kelvast-snmp-workbench>")
  add_dependencies(workbench_desktop_tests kelvast-snmp-workbench)
  add_test(NAME workbench_desktop_tests
           COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/netns-run ${CMAKE_CURRENT_SOURCE_DIR}/with-desktop
                   ${CMAKE_CURRENT_SOURCE_DIR}/with-keyring $<TARGET_FILE:workbench_desktop_tests>)
  set_tests_properties(
    workbench_desktop_tests
    PROPERTIES LABELS workbench TIMEOUT 300 ENVIRONMENT
               "QT_QPA_PLATFORM=xcb;KELVAST_DESKTOP_SCREEN=1024x768;LSAN_OPTIONS=suppressions=${CMAKE_CURRENT_SOURCE_DIR}/desktop.lsan"
               ENVIRONMENT_MODIFICATION "MIBS=unset:")
endif()
