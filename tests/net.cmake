# The sockets of net/ on loopback, the stop request and local time (also run
# under wine: see CMakeLists.txt). A zone with daylight saving time, so that the
# offset is not always 0.
kelvast_test(net_tests net net_test.cpp)
set_tests_properties(net_tests PROPERTIES ENVIRONMENT "TZ=Europe/Paris")
