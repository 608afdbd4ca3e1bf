kelvast_test(codec_tests codec codec_test.cpp)
