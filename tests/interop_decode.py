#!/usr/bin/python3
"""Decodes the messages that interop_messages prints with two decoders that are
not ours, pysnmp and tshark, and checks the unsigned values they read: a
Counter32, Gauge32 or TimeTicks (and a version-1 trap's time-stamp) must be
valid BER that reads back as the non-negative number that was sent.

Usage: interop_decode.py PATH-OF-interop_messages
"""
import os
import struct
import subprocess
import sys
import tempfile

from pyasn1.codec.ber import decoder
from pysnmp.proto import api

# name: (value type, value of the binding, time-stamp of a trap or None)
EXPECTED = {
    "set-gauge32-128": ("Gauge32", 128, None),
    "set-gauge32-65535": ("Gauge32", 65535, None),
    "set-counter32-2147483648": ("Counter32", 2147483648, None),
    "response-timeticks-4294967295": ("TimeTicks", 4294967295, None),
    "response-timeticks-0": ("TimeTicks", 0, None),
    "trap-200": ("TimeTicks", 200, 200),
    "trap-40000": ("TimeTicks", 40000, 40000),
}
# tshark's field for each value type.
TSHARK_FIELD = {
    "Gauge32": "snmp.value.g32",
    "Counter32": "snmp.value.counter",
    "TimeTicks": "snmp.value.timeticks",
}

failures = []


def fail(text):
    failures.append(text)
    print("FAIL: " + text)


def messages(tool):
    out = subprocess.run([tool], check=True, capture_output=True, text=True).stdout
    result = []
    for line in out.splitlines():
        name, _, hextext = line.partition(" ")
        result.append((name, bytes.fromhex(hextext)))
    return result


def check_pysnmp(name, data):
    kind, value, stamp = EXPECTED[name]
    try:
        version = int(api.decodeMessageVersion(data))
        module = api.protoModules[version]
        message, rest = decoder.decode(data, asn1Spec=module.Message())
    except Exception as error:  # pysnmp rejects the whole message
        fail(f"pysnmp: {name}: {type(error).__name__}: {error}")
        return
    if rest:
        fail(f"pysnmp: {name}: {len(rest)} bytes after the message")
    pdu = module.apiMessage.getPDU(message)
    if stamp is not None:
        got = int(module.apiTrapPDU.getTimeStamp(pdu))
        if got != stamp:
            fail(f"pysnmp: {name}: time-stamp {got}, expected {stamp}")
        binds = module.apiTrapPDU.getVarBinds(pdu)
    else:
        binds = module.apiPDU.getVarBinds(pdu)
    if len(binds) != 1:
        fail(f"pysnmp: {name}: {len(binds)} bindings")
        return
    got = binds[0][1]
    if type(got).__name__ != kind or int(got) != value:
        fail(f"pysnmp: {name}: {type(got).__name__} {got.prettyPrint()}, expected {kind} {value}")
    else:
        print(f"pysnmp: {name}: {kind} {int(got)}")


def udp_ipv4(payload, sport, dport):
    udp = struct.pack("!HHHH", sport, dport, 8 + len(payload), 0) + payload
    header = struct.pack("!BBHHHBBH4s4s", 0x45, 0, 20 + len(udp), 1, 0, 64, 17, 0,
                         bytes([127, 0, 0, 1]), bytes([127, 0, 0, 2]))
    total = sum(struct.unpack("!10H", header))
    while total > 0xFFFF:
        total = (total & 0xFFFF) + (total >> 16)
    header = header[:10] + struct.pack("!H", 0xFFFF - total) + header[12:]
    return header + udp


def check_tshark(items):
    # One packet each, in a capture of raw IPv4 packets (link type 228): requests
    # to port 161, responses from it, traps to 162.
    with tempfile.TemporaryDirectory() as folder:
        path = os.path.join(folder, "messages.pcap")
        with open(path, "wb") as capture:
            capture.write(struct.pack("<IHHiIII", 0xA1B2C3D4, 2, 4, 0, 0, 65535, 228))
            for number, (name, data) in enumerate(items):
                if name.startswith("trap"):
                    packet = udp_ipv4(data, 40000, 162)
                elif name.startswith("response"):
                    packet = udp_ipv4(data, 161, 40000)
                else:
                    packet = udp_ipv4(data, 40000, 161)
                capture.write(struct.pack("<IIII", number, 0, len(packet), len(packet)) + packet)
        fields = ["snmp.time_stamp"] + sorted(set(TSHARK_FIELD.values())) + ["_ws.expert.message"]
        command = ["tshark", "-n", "-r", path, "-T", "fields", "-E", "separator=|"]
        for field in fields:
            command += ["-e", field]
        lines = subprocess.run(command, check=True, capture_output=True, text=True).stdout
    lines = lines.splitlines()
    if len(lines) != len(items):
        fail(f"tshark: {len(lines)} packets read, expected {len(items)}")
        return
    for (name, _), line in zip(items, lines):
        row = dict(zip(fields, line.split("|")))
        kind, value, stamp = EXPECTED[name]
        if row["_ws.expert.message"]:
            fail(f"tshark: {name}: {row['_ws.expert.message']}")
        if row[TSHARK_FIELD[kind]] != str(value):
            fail(f"tshark: {name}: {kind} {row[TSHARK_FIELD[kind]]!r}, expected {value}")
        elif stamp is not None and row["snmp.time_stamp"] != str(stamp):
            fail(f"tshark: {name}: time-stamp {row['snmp.time_stamp']!r}, expected {stamp}")
        else:
            print(f"tshark: {name}: {kind} {value}")


def main():
    items = messages(sys.argv[1])
    if sorted(name for name, _ in items) != sorted(EXPECTED):
        fail("interop_messages printed " + ", ".join(name for name, _ in items))
        return 1
    for name, data in items:
        check_pysnmp(name, data)
    check_tshark(items)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
