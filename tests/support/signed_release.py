#!/usr/bin/env python3
"""The tests' signed release, made the way the vendor makes one: with the release desk.

  signed_release.py DESK SIGNING_DIR RELEASE_DIR RECORDER

DESK is the vendor's program rizuviva_release (its keygen and sign).

SIGNING_DIR gets two throw-away key pairs, made for this test run and for nothing else:
  test-key.pem, test-key.hex      the tests' release key (the .hex is the deployment's value)
  test-key.d.hex                  its private scalar, for the Windows tests' own signatures (CNG
                                  imports raw key material, not PEM)
  other-key.pem, other-key.hex    a key the launcher does not trust
  other-release/                  the release tree signed with the other key
RELEASE_DIR gets the release tree signed with the tests' key (the HTTP test server serves it):
the suite's programs, the store module, the tools and an installer are copies of RECORDER, the
recording program of the tests.
"""
import os
import re
import shutil
import subprocess
import sys

tool, signing, release, recorder = sys.argv[1:5]

TREE = {
    "Estavel": {
        "Rizuviva_launcher.exe": None,
        "rizuviva_downloader.exe": None,
        "PDV/rizuviva.exe": None,
        "PDV/rizuviva_sync.exe": None,
        "PDV/leia-me.txt": b"Leia-me da vers\xc3\xa3o assinada.\r\n",
        "SERVER/Varnex.exe": None,
        "SERVER/norvamanager.exe": None,
        "Dependencias/Instalador Firebird.exe": None,
    },
    "Ruvelina": {"PDV/rizuviva_module.exe": None},
    "Ferramentas": {"7z.exe": None, "7z.dll": b"biblioteca do 7-Zip\r\n", "SincroBase.exe": None},
    "Essenciais": {"fbclient.dll": b"cliente Firebird\r\n", "libmysql.dll": b"cliente MySQL\r\n"},
}


def run(*command):
    return subprocess.run(command, check=True, capture_output=True, text=True).stdout


def build_tree(root):
    shutil.rmtree(root, ignore_errors=True)
    for folder, files in TREE.items():
        for relative, content in files.items():
            path = os.path.join(root, folder, *relative.split("/"))
            os.makedirs(os.path.dirname(path), exist_ok=True)
            if content is None:
                shutil.copy2(recorder, path)
            else:
                with open(path, "wb") as file:
                    file.write(content)


def private_scalar(pem):
    """The 32 bytes d of a P-256 private key as hex, from openssl's text form of the key."""
    text = run("openssl", "pkey", "-in", pem, "-noout", "-text")
    digits = re.sub(r"[^0-9a-f]", "", text.split("priv:")[1].split("pub:")[0])
    return digits[-64:].rjust(64, "0")


shutil.rmtree(signing, ignore_errors=True)
os.makedirs(signing)
for name in ("test-key", "other-key"):
    pem = os.path.join(signing, name + ".pem")
    public = run(tool, "keygen", pem).strip()
    with open(os.path.join(signing, name + ".hex"), "w") as file:
        file.write(public + "\n")
with open(os.path.join(signing, "test-key.d.hex"), "w") as file:
    file.write(private_scalar(os.path.join(signing, "test-key.pem")) + "\n")

build_tree(release)
run(tool, "sign", "--key", os.path.join(signing, "test-key.pem"), "--version", "2.5", release)
other = os.path.join(signing, "other-release")
build_tree(other)
run(tool, "sign", "--key", os.path.join(signing, "other-key.pem"), "--version", "2.5", other)
