# Notifications: the receiver's judgement of each datagram (versions 1, 2c, 3)
# and its answers, our engine ID, and the receiving socket.
kelvast_test(notify_tests notify notify_test.cpp)
