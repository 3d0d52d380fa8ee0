#!/usr/bin/env python3
"""The release desk's page against clients that open connections and never finish a request
(each sends one byte of its headers every second): more of them than the page has threads by
default. The page keeps answering a real request, and the slow connections are cut once they
have lasted the page's limit.

  slow_clients_test.py DESK PORT WORK_FOLDER

Exit 77 (skipped) without the test services.
"""
import os
import socket
import subprocess
import sys
import threading
import time
import urllib.request

desk, port, work = sys.argv[1], int(sys.argv[2]), sys.argv[3]
SLOW_CLIENTS = 24
LIMIT_SECONDS = 20

if not os.environ.get("RIZUVIVA_TEST_MARIADB_PORT"):
    print("no test services: run through tools/test.sh (tools/services.sh)")
    sys.exit(77)

os.makedirs(work, exist_ok=True)
settings = os.path.join(work, "rizuviva_release.ini")
if os.path.exists(settings):
    os.remove(settings)
environment = {
    **os.environ,
    "RIZUVIVA_RELEASE_CONFIG": settings,
    "RIZUVIVA_RELEASE_DB_SERVER": "127.0.0.1:" + os.environ["RIZUVIVA_TEST_MARIADB_PORT"],
    "RIZUVIVA_RELEASE_DB_NAME": os.environ["RIZUVIVA_TEST_MARIADB_DATABASE"],
    "RIZUVIVA_RELEASE_DB_USER": os.environ["RIZUVIVA_TEST_MARIADB_USER"],
    "RIZUVIVA_RELEASE_DB_PASSWORD": os.environ["RIZUVIVA_TEST_MARIADB_PASSWORD"],
    "RIZUVIVA_SERVE_PORT": str(port),
}
subprocess.run([desk, "password", "ana"], input="senha da ana\nsenha da ana\n", text=True,
               env=environment, check=True, capture_output=True)
with open(os.path.join(work, "serve.log"), "w") as log:
    server = subprocess.Popen([desk, "serve"], env=environment, stdout=subprocess.PIPE,
                              stderr=log, text=True)
failures = []
slow = []
try:
    if "página em" not in server.stdout.readline():
        failures.append("the page did not start")
    for _ in range(SLOW_CLIENTS):
        connection = socket.create_connection(("127.0.0.1", port))
        connection.sendall(b"GET /entrar HTTP/1.1\r\nHost: 127.0.0.1:%d\r\nX-Lento: " % port)
        slow.append(connection)
    started = time.monotonic()
    # The slow clients keep going, a byte a second each, while a real request is asked for.
    stop = threading.Event()

    def trickle():
        while not stop.wait(1):
            for connection in slow:
                try:
                    connection.sendall(b"a")
                except OSError:
                    pass

    trickler = threading.Thread(target=trickle)
    trickler.start()
    time.sleep(3)
    try:
        answer = urllib.request.urlopen("http://127.0.0.1:%d/entrar" % port,
                                        timeout=LIMIT_SECONDS - 5)
        if answer.status != 200:
            failures.append("the login page answered %d" % answer.status)
    except OSError as error:
        failures.append("the login page did not answer beside the slow clients: %s" % error)
    # Not before: the limit leaves a slow page its time.
    time.sleep(max(0, started + LIMIT_SECONDS - 8 - time.monotonic()))
    for index, connection in enumerate(slow):
        try:
            connection.settimeout(0.01)
            if connection.recv(1) == b"":
                failures.append("slow connection %d cut before the limit" % index)
                break
        except socket.timeout:
            pass
        except OSError:
            failures.append("slow connection %d cut before the limit" % index)
            break
    # Every slow connection is cut by the server once it has lasted the limit.
    stop.set()
    trickler.join()
    cut = set()
    while len(cut) < len(slow) and time.monotonic() - started < LIMIT_SECONDS + 15:
        for index, connection in enumerate(slow):
            if index in cut:
                continue
            try:
                connection.sendall(b"a")
                connection.settimeout(0.01)
                if connection.recv(1) == b"":
                    cut.add(index)
            except socket.timeout:
                pass
            except OSError:
                cut.add(index)
        time.sleep(1)
    if len(cut) != len(slow):
        failures.append("%d of %d slow connections still open after %d s" %
                        (len(slow) - len(cut), len(slow), LIMIT_SECONDS + 15))
finally:
    for connection in slow:
        connection.close()
    server.terminate()
    server.wait(timeout=30)

for failure in failures:
    print("FALHOU: " + failure, file=sys.stderr)
sys.exit(1 if failures else 0)
