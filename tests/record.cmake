kelvast_test(record_tests record record_test.cpp)
# What decoding costs in memory, whatever the nesting (counts allocations).
kelvast_test(decode_tests record decode_test.cpp)
