#!/usr/bin/env python3
"""The servers of the group-check benchmark, all on 127.0.0.1.

  loopback.py DIR ANSWERING SILENT

Makes a test CA and a certificate for 127.0.0.1 in DIR, serves the connectivity check over
HTTPS (204 on /generate_204), starts Debian's v2ray as ANSWERING VLESS servers (100 inbounds
per process, every one reaching the check through its own freedom outbound), and holds SILENT
ports that take connections and never answer. Prints one JSON line (check URL, CA file, links)
and runs until its standard input closes; then its v2ray processes end with it.
"""
import asyncio
import json
import os
import socket
import ssl
import subprocess
import sys
import uuid as uuidlib

PER_PROCESS = 100
UUID = "b831381d-6324-4d53-ad4f-8cda48b30811"


def free_ports(n):
    socks, ports = [], []
    for _ in range(n):
        s = socket.socket()
        s.bind(("127.0.0.1", 0))
        socks.append(s)
        ports.append(s.getsockname()[1])
    for s in socks:
        s.close()
    return ports


def make_certificates(folder):
    ca_key, ca = os.path.join(folder, "ca.key"), os.path.join(folder, "ca.pem")
    key, csr, cert = (os.path.join(folder, n) for n in ("server.key", "server.csr", "server.pem"))
    ext = os.path.join(folder, "ext.cnf")
    run = lambda *a: subprocess.run(a, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    run("openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", ca_key, "-out", ca,
        "-days", "2", "-subj", "/CN=Corvane bench CA")
    run("openssl", "req", "-newkey", "rsa:2048", "-nodes", "-keyout", key, "-out", csr, "-subj", "/CN=127.0.0.1")
    with open(ext, "w") as f:
        f.write("subjectAltName=IP:127.0.0.1\n")
    run("openssl", "x509", "-req", "-in", csr, "-CA", ca, "-CAkey", ca_key, "-CAcreateserial", "-out", cert,
        "-days", "2", "-extfile", ext)
    return ca, cert, key


async def check_handler(reader, writer):
    try:
        data = b""
        while b"\r\n\r\n" not in data and len(data) < 65536:
            chunk = await reader.read(4096)
            if not chunk:
                break
            data += chunk
        writer.write(b"HTTP/1.1 204 No Content\r\nContent-Length: 0\r\nConnection: close\r\n\r\n")
        await writer.drain()
    except Exception:
        pass
    finally:
        writer.close()


held = []


async def silent_handler(reader, writer):
    held.append(writer)


async def main():
    folder, answering, silent = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
    ca, cert, key = make_certificates(folder)
    context = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
    context.load_cert_chain(cert, key)
    check = await asyncio.start_server(check_handler, "127.0.0.1", 0, ssl=context, backlog=1024)
    check_port = check.sockets[0].getsockname()[1]

    silent_servers = [await asyncio.start_server(silent_handler, "127.0.0.1", 0) for _ in range(silent)]
    silent_ports = [s.sockets[0].getsockname()[1] for s in silent_servers]

    ports = free_ports(answering)
    cores = []
    for first in range(0, answering, PER_PROCESS):
        inbounds = [{"listen": "127.0.0.1", "port": p, "protocol": "vless",
                     "settings": {"clients": [{"id": UUID}], "decryption": "none"}}
                    for p in ports[first:first + PER_PROCESS]]
        config = {"log": {"loglevel": "error"}, "inbounds": inbounds, "outbounds": [{"protocol": "freedom"}]}
        path = os.path.join(folder, "server%d.json" % first)
        with open(path, "w") as f:
            json.dump(config, f)
        cores.append(subprocess.Popen(["v2ray", "-config", path], stdout=subprocess.DEVNULL,
                                      stderr=subprocess.DEVNULL))
    # Up once the last inbound of each takes connections.
    for first in range(0, answering, PER_PROCESS):
        last = ports[min(answering, first + PER_PROCESS) - 1]
        for _ in range(300):
            try:
                socket.create_connection(("127.0.0.1", last), 0.1).close()
                break
            except OSError:
                await asyncio.sleep(0.05)

    link = "vless://%s@127.0.0.1:%d?type=tcp&security=none&encryption=none#%s"
    links = [link % (UUID, p, "Answering%d" % i) for i, p in enumerate(ports)]
    links += [link % (UUID, p, "Silent%d" % i) for i, p in enumerate(silent_ports)]
    print(json.dumps({"checkUrl": "https://127.0.0.1:%d/generate_204" % check_port, "caFile": ca,
                      "links": links, "serverPids": [c.pid for c in cores]}), flush=True)

    loop = asyncio.get_running_loop()
    await loop.run_in_executor(None, sys.stdin.read)
    for core in cores:
        core.kill()
        core.wait()


asyncio.run(main())
