# What the record builds, decoded by others: pysnmp (Debian's python3-pysnmp4,
# under the system's /usr/bin/python3) and tshark read the messages that
# interop_messages prints.
add_executable(interop_messages ${CMAKE_CURRENT_SOURCE_DIR}/interop_messages.cpp)
target_link_libraries(interop_messages PRIVATE kelvast_snmp)
add_test(NAME interop_decoders
         COMMAND /usr/bin/python3 ${CMAKE_CURRENT_SOURCE_DIR}/interop_decode.py
                 $<TARGET_FILE:interop_messages>)
set_tests_properties(interop_decoders PROPERTIES LABELS interop TIMEOUT 120)
