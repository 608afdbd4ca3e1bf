#!/usr/bin/python3
# pysnmp (Debian's python3-pysnmp4) as an SNMP peer for the tests, driven only
# through its documented API. Run with the system's /usr/bin/python3.
#
#   pysnmp_peer.py agent PORT READY
#       An agent on 127.0.0.1:PORT; READY is written once it listens.
#   pysnmp_peer.py receive PORT READY LOG TRAP-ENGINE
#       A notification receiver on 127.0.0.1:PORT writing one line per
#       notification to LOG. Version-3 traps are taken from the sender engine
#       TRAP-ENGINE (hex); informs go to the receiver's own engine.
#   pysnmp_peer.py send PORT KIND:VERSION[:USER]...
#       Sends notifications (KIND trap or inform) to 127.0.0.1:PORT in version
#       1, 2c or 3 (as USER), one after the other, and prints a line for each:
#       "sent" or the error.
#
# Agent and receiver know:
#   community "meadow" (read), "pasture" (read and write);
#   engine ID 80 00 4f b8 05 "kelvastpy" (agent) or "kelvastrx" (receiver);
#   one version-3 user for every pair of authentication protocol (md5, sha,
#   sha224, sha256, sha384, sha512) and privacy protocol (none, des, 3des, aes,
#   aes192, aes256, aes192c, aes256c), named AUTH-PRIV (sha-aes192c), with the
#   passwords "kelvast-auth-pass" and "kelvast-priv-pass", reading and writing
#   everything at their own level; and plainuser without authentication.
#   aes192 and aes256 extend short keys as draft-blumenthal-aes-usm does
#   (net-snmp's AES-192, AES-256), aes192c and aes256c as
#   draft-reeder-snmpv3-usm-3desede does (net-snmp's AES-192-C, AES-256-C).
#   The agent serves KELVAST-TEST-MIB's kelvastPortTable (tests/mibs) with
#   rows 1, 2 and 10, as scripts/agent's snmpd does.
#
# A receiver's LOG line: "NOTIFY NAME|OID = VALUE|..." with NAME the community
# or user name and numeric identifiers.
import hashlib
import sys

from pysnmp.carrier.asyncore.dgram import udp
from pysnmp.entity import config, engine
from pysnmp.entity.rfc3413 import cmdrsp, context, ntfrcv
from pysnmp.proto.api import v2c

AUTH = {
    "md5": config.usmHMACMD5AuthProtocol,
    "sha": config.usmHMACSHAAuthProtocol,
    "sha224": config.usmHMAC128SHA224AuthProtocol,
    "sha256": config.usmHMAC192SHA256AuthProtocol,
    "sha384": config.usmHMAC256SHA384AuthProtocol,
    "sha512": config.usmHMAC384SHA512AuthProtocol,
}
PRIV = {
    "none": config.usmNoPrivProtocol,
    "des": config.usmDESPrivProtocol,
    "3des": config.usm3DESEDEPrivProtocol,
    "aes": config.usmAesCfb128Protocol,
    "aes192": config.usmAesBlumenthalCfb192Protocol,
    "aes256": config.usmAesBlumenthalCfb256Protocol,
    "aes192c": config.usmAesCfb192Protocol,
    "aes256c": config.usmAesCfb256Protocol,
}
AUTH_PASS = "kelvast-auth-pass"
PRIV_PASS = "kelvast-priv-pass"
EVERYTHING = (1, 3, 6)


def engine_id(text):
    return v2c.OctetString(hexValue="80004fb805" + text.encode().hex())


# The expansion of a password to a key (RFC 3414 A.2.1), done once per digest
# and password: pysnmp would repeat it in Python for each of the many users,
# which takes seconds. pysnmp still localizes and extends every key.
DIGEST = {"md5": "md5", "sha": "sha1", "sha224": "sha224", "sha256": "sha256",
          "sha384": "sha384", "sha512": "sha512"}


def master_key(auth, password):
    expansion = 1048576
    repeated = (password.encode() * (expansion // len(password) + 1))[:expansion]
    return v2c.OctetString(hashlib.new(DIGEST[auth], repeated).digest())


def add_users(snmp, security_engine=None):
    extra = {"authKeyType": config.usmKeyTypeMaster, "privKeyType": config.usmKeyTypeMaster}
    if security_engine is not None:
        extra["securityEngineId"] = security_engine
    for auth in AUTH:
        auth_key = master_key(auth, AUTH_PASS)
        priv_key = master_key(auth, PRIV_PASS)
        for priv in PRIV:
            name = auth + "-" + priv
            config.addV3User(snmp, name, AUTH[auth], auth_key, PRIV[priv],
                             priv_key if priv != "none" else None, **extra)
            if security_engine is None:
                config.addVacmGroup(snmp, "v3-users", 3, name)
    config.addV3User(snmp, "plainuser", **({} if security_engine is None else
                                          {"securityEngineId": security_engine}))
    if security_engine is None:
        # One group for all: a row per user is quick, a view per user is not.
        config.addVacmGroup(snmp, "v3-users", 3, "plainuser")
        config.addVacmAccess(snmp, "v3-users", "", 3, "noAuthNoPriv", "exact", "everything",
                             "everything", "everything")


def add_communities(snmp):
    config.addV1System(snmp, "read-area", "meadow")
    config.addV1System(snmp, "write-area", "pasture")
    config.addContext(snmp, "")
    config.addVacmView(snmp, "everything", "included", EVERYTHING, "")
    for model in (1, 2):
        config.addVacmGroup(snmp, "readers", model, "read-area")
        config.addVacmGroup(snmp, "writers", model, "write-area")
        config.addVacmAccess(snmp, "readers", "", model, "noAuthNoPriv", "exact", "everything",
                             "", "everything")
        config.addVacmAccess(snmp, "writers", "", model, "noAuthNoPriv", "exact", "everything",
                             "everything", "everything")


def listen(snmp, port):
    config.addTransport(snmp, udp.domainName,
                        udp.UdpTransport().openServerMode(("127.0.0.1", port)))


def serve_port_table(snmp_context):
    builder = snmp_context.getMibInstrum().getMibBuilder()
    (MibTable, MibTableRow, MibTableColumn,
     MibScalarInstance) = builder.importSymbols("SNMPv2-SMI", "MibTable", "MibTableRow",
                                                "MibTableColumn", "MibScalarInstance")
    table = (1, 3, 6, 1, 4, 1, 99999, 1, 1)
    entry = table + (1,)
    symbols = {
        "kelvastPortTable": MibTable(table),
        "kelvastPortEntry": MibTableRow(entry).setIndexNames(
            (0, "KELVAST-TEST-MIB", "kelvastPortIndex")),
        "kelvastPortIndex": MibTableColumn(entry + (1,), v2c.Integer32()),
        "kelvastPortName": MibTableColumn(entry + (2,), v2c.OctetString()),
        "kelvastPortState": MibTableColumn(entry + (3,), v2c.Integer()),
        "kelvastPortMac": MibTableColumn(entry + (4,), v2c.OctetString()),
        "kelvastPortTemperature": MibTableColumn(entry + (5,), v2c.Integer32()),
    }
    rows = {
        1: ("uplink", 2, "001a2b3c4d5e", 2345),
        2: ("spare port", 1, "020000000001", -150),
        10: ('lab "bench"', 3, "ffffffffffff", 7),
    }
    for index, (name, state, mac, temperature) in rows.items():
        cells = (v2c.OctetString(name), v2c.Integer(state), v2c.OctetString(hexValue=mac),
                 v2c.Integer32(temperature))
        for column, value in enumerate(cells, start=2):
            symbols["cell%d_%d" % (column, index)] = MibScalarInstance(
                entry + (column,), (index,), value)
    builder.exportSymbols("KELVAST-TEST-MIB", **symbols)


def ready(path):
    with open(path, "w") as f:
        f.write("ready\n")


def run_agent(port, ready_path):
    snmp = engine.SnmpEngine(snmpEngineID=engine_id("kelvastpy"))
    listen(snmp, port)
    add_communities(snmp)
    add_users(snmp)
    snmp_context = context.SnmpContext(snmp)
    serve_port_table(snmp_context)
    for responder in (cmdrsp.GetCommandResponder, cmdrsp.SetCommandResponder,
                      cmdrsp.NextCommandResponder, cmdrsp.BulkCommandResponder):
        responder(snmp, snmp_context)
    snmp.transportDispatcher.jobStarted(1)
    ready(ready_path)
    snmp.transportDispatcher.runDispatcher()


def run_receiver(port, ready_path, log_path, trap_engine):
    snmp = engine.SnmpEngine(snmpEngineID=engine_id("kelvastrx"))
    listen(snmp, port)
    add_communities(snmp)
    add_users(snmp)  # informs: under the receiver's engine
    add_users(snmp, v2c.OctetString(hexValue=trap_engine))  # traps: the sender's
    log = open(log_path, "a", buffering=1)

    def received(snmp_engine, state_reference, context_engine_id, context_name, var_binds, cb):
        exec_context = snmp_engine.observer.getExecutionContext(
            "rfc3412.receiveMessage:request")
        name = exec_context["securityName"]
        fields = [str(name)] + ["%s = %s" % (oid, value.prettyPrint()) for oid, value in var_binds]
        log.write("NOTIFY " + "|".join(fields) + "\n")

    ntfrcv.NotificationReceiver(snmp, received)
    snmp.transportDispatcher.jobStarted(1)
    ready(ready_path)
    snmp.transportDispatcher.runDispatcher()


def run_sender(port, wanted):
    from pysnmp import hlapi

    snmp = hlapi.SnmpEngine(engine_id("kelvastsnd"))
    failed = 0
    for notification_text in wanted:
        kind, version, user = (notification_text.split(":") + [""])[:3]
        if version == "3":
            auth, priv = user.split("-")
            auth_data = hlapi.UsmUserData(user, AUTH_PASS, PRIV_PASS if priv != "none" else None,
                                          authProtocol=AUTH[auth], privProtocol=PRIV[priv])
        else:
            auth_data = hlapi.CommunityData("meadow", mpModel=0 if version == "1" else 1)
        notification = hlapi.NotificationType(
            hlapi.ObjectIdentity("1.3.6.1.6.3.1.1.5.1")).addVarBinds(
                ("1.3.6.1.2.1.1.5.0", hlapi.OctetString("pysnmp says hello")))
        error, status, index, _ = next(
            hlapi.sendNotification(snmp, auth_data,
                                   hlapi.UdpTransportTarget(("127.0.0.1", port), timeout=2,
                                                            retries=1),
                                   hlapi.ContextData(), kind, notification))
        if error or status:
            print("error: %s %s" % (error, status), flush=True)
            failed += 1
        else:
            print("sent", flush=True)
    return 1 if failed else 0


def main(argv):
    if len(argv) >= 3 and argv[0] == "agent":
        run_agent(int(argv[1]), argv[2])
    elif len(argv) == 5 and argv[0] == "receive":
        run_receiver(int(argv[1]), argv[2], argv[3], argv[4])
    elif len(argv) >= 3 and argv[0] == "send":
        return run_sender(int(argv[1]), argv[2:])
    else:
        print(__doc__ or "usage: see the head of this file", file=sys.stderr)
        return 2
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
