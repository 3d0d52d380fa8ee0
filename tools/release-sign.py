#!/usr/bin/env python3
"""The vendor's release signing: the key pair, and the signed manifests of a release tree.

  release-sign.py keygen PRIVATE_KEY.pem
      Makes an ECDSA P-256 key pair. The private key goes to PRIVATE_KEY.pem (PEM, readable by
      its owner only; it stays on the release machine); the public key is printed as the 130 hex
      digits of its uncompressed point, the value of the deployment setting ReleasePublicKey.

  release-sign.py public-key PRIVATE_KEY.pem
      Prints the public key of a private key again, as keygen printed it.

  release-sign.py sign --key PRIVATE_KEY.pem RELEASE_FOLDER [FOLDER ...]
      Writes manifesto.txt and manifesto.sig into every folder directly inside RELEASE_FOLDER
      (the channel folders such as Estavel and Beta, Ruvelina, Ferramentas, Essenciais), or only
      into the FOLDERs named (after a change to one of them). A
      manifest lists every file of its folder with SHA-256 and size: the whole tree for channel
      folders and Ruvelina, the files directly inside for Ferramentas and Essenciais. The
      signature is checked against the public key before the command ends. Files directly in
      RELEASE_FOLDER (the file listings) are not covered.

Manifest: UTF-8, lines ended by CR LF, first line "RIZUVIVA-MANIFESTO 1 <folder>", then one line
per file: SHA-256 (64 lowercase hex digits), size in bytes (decimal), the path relative to the
folder with "\\" between folders. Signature: ECDSA P-256 over SHA-256 of the manifest's exact
bytes, written as r || s (128 lowercase hex digits) and CR LF. Needs Python 3 and the openssl
command line; nothing else.
"""
import argparse
import hashlib
import os
import re
import subprocess
import sys
import tempfile

FORMAT = "RIZUVIVA-MANIFESTO 1"
MANIFEST = "manifesto.txt"
SIGNATURE = "manifesto.sig"
# Folders whose files the launcher fetches by bare name.
FLAT_FOLDERS = {"FERRAMENTAS", "ESSENCIAIS"}
FOLDER_NAME = re.compile(r"^[A-Za-z0-9._-]+$")


class Refused(Exception):
    pass


def openssl(*args, data=None):
    try:
        done = subprocess.run(["openssl", *args], input=data, capture_output=True, check=False)
    except FileNotFoundError:
        raise Refused("o comando openssl não foi encontrado")
    if done.returncode != 0:
        raise Refused("openssl %s falhou: %s" % (args[0], done.stderr.decode(errors="replace").strip()))
    return done.stdout


def public_key_hex(private_key):
    der = openssl("pkey", "-in", private_key, "-pubout", "-outform", "DER")
    point = der[-65:]
    if len(point) != 65 or point[0] != 4:
        raise Refused("%s não é uma chave P-256" % private_key)
    return point.hex()


def raw_signature(der):
    """r || s, 32 bytes each, of the DER structure SEQUENCE { INTEGER r, INTEGER s }."""

    def length(at):
        first = der[at]
        if first < 0x80:
            return first, at + 1
        count = first & 0x7F
        return int.from_bytes(der[at + 1:at + 1 + count], "big"), at + 1 + count

    if not der or der[0] != 0x30:
        raise Refused("assinatura DER inesperada do openssl")
    _, at = length(1)
    raw = b""
    for _ in range(2):
        if der[at] != 0x02:
            raise Refused("assinatura DER inesperada do openssl")
        size, at = length(at + 1)
        raw += int.from_bytes(der[at:at + size], "big").to_bytes(32, "big")
        at += size
    return raw


def check_component(name, where):
    """Refuses a name the launcher would refuse or Windows would store under another name."""
    try:
        name.encode("utf-8")
    except UnicodeEncodeError:
        raise Refused("nome que não é UTF-8 em %s" % where)
    if any(ord(c) < 0x20 or ord(c) == 0x7F for c in name):
        raise Refused("caractere de controle no nome %r em %s" % (name, where))
    if any(c in name for c in "\\:/"):
        raise Refused("\\, : ou / no nome %r em %s" % (name, where))
    if name in ("", ".") or (".." in name and not name.strip(". ")):
        raise Refused("nome %r em %s" % (name, where))
    if name.endswith((".", " ")):
        raise Refused("nome terminado em ponto ou espaço %r em %s (o Windows o muda)" % (name, where))


def folder_files(folder, flat):
    """The files of a release folder as (Windows-style relative path, absolute path), sorted."""
    files = []
    for current, dirs, names in os.walk(folder):
        relative = os.path.relpath(current, folder)
        parts = [] if relative == "." else relative.split(os.sep)
        for name in dirs:
            if os.path.islink(os.path.join(current, name)):
                raise Refused("link simbólico %s" % os.path.join(current, name))
            if flat:
                raise Refused("subpasta %s: %s guarda só arquivos" % (os.path.join(current, name), folder))
            check_component(name, current)
        for name in names:
            path = os.path.join(current, name)
            if not parts and name in (MANIFEST, SIGNATURE):
                continue
            if os.path.islink(path) or not os.path.isfile(path):
                raise Refused("%s não é um arquivo comum" % path)
            check_component(name, current)
            files.append(("\\".join(parts + [name]), path))
    seen = {}
    for relative, path in files:
        folded = relative.upper()
        if folded in seen:
            raise Refused("%s e %s são o mesmo arquivo no Windows" % (seen[folded], relative))
        seen[folded] = relative
    return sorted(files)


def sha256_of(path):
    digest = hashlib.sha256()
    with open(path, "rb") as file:
        for piece in iter(lambda: file.read(1 << 20), b""):
            digest.update(piece)
    return digest.hexdigest()


def write_whole(path, data):
    """Replaces path at once, so that a reader never sees half of it."""
    folder = os.path.dirname(path)
    handle, temporary = tempfile.mkstemp(dir=folder, prefix=".assinando-")
    try:
        with os.fdopen(handle, "wb") as file:
            file.write(data)
        os.replace(temporary, path)
    except BaseException:
        if os.path.exists(temporary):
            os.unlink(temporary)
        raise


def sign_folder(folder, name, private_key, public_pem):
    flat = name.upper() in FLAT_FOLDERS
    lines = [FORMAT + " " + name]
    files = folder_files(folder, flat)
    for relative, path in files:
        lines.append("%s %d %s" % (sha256_of(path), os.path.getsize(path), relative))
    manifest = ("".join(line + "\r\n" for line in lines)).encode("utf-8")
    manifest_path = os.path.join(folder, MANIFEST)
    write_whole(manifest_path, manifest)
    der = openssl("dgst", "-sha256", "-sign", private_key, manifest_path)
    with tempfile.NamedTemporaryFile(suffix=".der") as signature:
        signature.write(der)
        signature.flush()
        openssl("dgst", "-sha256", "-verify", public_pem, "-signature", signature.name, manifest_path)
    write_whole(os.path.join(folder, SIGNATURE), (raw_signature(der).hex() + "\r\n").encode())
    return len(files)


def keygen(private_key):
    if os.path.exists(private_key):
        raise Refused("%s já existe; uma chave nunca é sobrescrita" % private_key)
    previous = os.umask(0o077)
    try:
        openssl("genpkey", "-algorithm", "EC", "-pkeyopt", "ec_paramgen_curve:P-256",
                "-out", private_key)
    finally:
        os.umask(previous)
    print(public_key_hex(private_key))
    print("Chave privada em %s: guarde-a na máquina de publicação, nunca junto do launcher."
          % private_key, file=sys.stderr)


def sign(private_key, release, only):
    if not os.path.isdir(release):
        raise Refused("%s não é uma pasta" % release)
    folders = sorted(name for name in os.listdir(release)
                     if os.path.isdir(os.path.join(release, name)))
    if only:
        missing = [name for name in only if name not in folders]
        if missing:
            raise Refused("pasta %s não existe em %s" % (", ".join(missing), release))
        folders = sorted(set(only))
    if not folders:
        raise Refused("nenhuma pasta em %s" % release)
    for name in folders:
        if os.path.islink(os.path.join(release, name)):
            raise Refused("link simbólico %s" % os.path.join(release, name))
        if not FOLDER_NAME.match(name) or not name.strip("."):
            raise Refused("nome de pasta %r: só letras, dígitos, '.', '-' e '_'" % name)
    public_key_hex(private_key)
    with tempfile.NamedTemporaryFile(suffix=".pem") as public_pem:
        public_pem.write(openssl("pkey", "-in", private_key, "-pubout"))
        public_pem.flush()
        for name in folders:
            count = sign_folder(os.path.join(release, name), name, private_key, public_pem.name)
            print("%s: %d arquivos assinados" % (name, count))


def main():
    parser = argparse.ArgumentParser(description="Chaves e manifestos assinados de uma publicação.")
    commands = parser.add_subparsers(dest="command", required=True)
    command = commands.add_parser("keygen", help="cria um par de chaves P-256")
    command.add_argument("private_key")
    command = commands.add_parser("public-key", help="mostra a chave pública de uma chave privada")
    command.add_argument("private_key")
    command = commands.add_parser("sign", help="assina as pastas de uma publicação")
    command.add_argument("--key", required=True, dest="private_key")
    command.add_argument("release")
    command.add_argument("folders", nargs="*")
    arguments = parser.parse_args()
    try:
        if arguments.command == "keygen":
            keygen(arguments.private_key)
        elif arguments.command == "public-key":
            print(public_key_hex(arguments.private_key))
        else:
            sign(arguments.private_key, arguments.release, arguments.folders)
    except (Refused, OSError) as error:
        print("erro: %s" % error, file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
