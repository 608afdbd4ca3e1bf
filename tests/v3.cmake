kelvast_test(v3_tests v3 v3_test.cpp)
kelvast_netns_test(v3_live_tests v3 v3_live_test.cpp)
