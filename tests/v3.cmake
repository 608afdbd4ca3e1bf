kelvast_test(v3_tests v3 v3_test.cpp)
kelvast_netns_test(v3_live_tests v3 v3_live_test.cpp)
kelvast_test(v3_crypto_tests v3 v3_crypto_test.cpp)
kelvast_netns_test(v3_priv_live_tests v3 v3_priv_live_test.cpp)
