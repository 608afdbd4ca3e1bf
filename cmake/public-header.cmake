# Writes one public header of the library as another project includes it:
# the library's own includes "snmp/NAME.h" and "net/NAME.h" become
# "kelvast/snmp/NAME.h" and "kelvast/net/NAME.h", so that the include
# directory above kelvast/ is the only one a consumer needs (and our net/
# folder never stands beside the system's <net/...> headers).
#   cmake -DIN=SOURCE_HEADER -DOUT=COPY -P public-header.cmake
file(READ "${IN}" text)
string(REGEX REPLACE "#include \"(snmp|net)/" "#include \"kelvast/\\1/" text "${text}")
file(WRITE "${OUT}.new" "${text}")
file(COPY_FILE "${OUT}.new" "${OUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUT}.new")
