# Object names (mib/): the built-in table both ways, display hints, the MIB
# search rules, and MIB files read with libsmi (the project's test modules in
# tests/mibs and the SMI modules that Debian's erlang-snmp ships as text).
if(TARGET kelvast_mib)
  kelvast_test(mib_unit_tests mib mib_test.cpp)
  target_link_libraries(mib_unit_tests PRIVATE kelvast_mib)
  file(GLOB KELVAST_ERLANG_MIBS LIST_DIRECTORIES true /usr/lib/erlang/lib/snmp-*/mibs)
  list(SORT KELVAST_ERLANG_MIBS)
  list(POP_BACK KELVAST_ERLANG_MIBS KELVAST_ERLANG_MIB_DIR)
  target_compile_definitions(
    mib_unit_tests PRIVATE KELVAST_TEST_MIB_DIR="${CMAKE_CURRENT_SOURCE_DIR}/mibs"
                           KELVAST_ERLANG_MIB_DIR="${KELVAST_ERLANG_MIB_DIR}"
                           KELVAST_HAVE_LIBSMI=$<BOOL:${KELVAST_HAVE_LIBSMI}>)
endif()
# libsmi has no frame pointers: the slow unwinder finds it in the stacks.
if(TARGET mib_unit_tests)
  set_tests_properties(mib_unit_tests PROPERTIES ENVIRONMENT
                       "LSAN_OPTIONS=suppressions=${CMAKE_CURRENT_SOURCE_DIR}/libsmi.lsan:fast_unwind_on_malloc=0")
endif()
