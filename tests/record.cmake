kelvast_test(record_tests record record_test.cpp)
