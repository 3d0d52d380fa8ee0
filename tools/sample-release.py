#!/usr/bin/env python3
"""Builds the sample release: the release server's tree for two versions of the suite.

From the description tools/sample_release/release.json it writes, for each version, a folder that
a plain HTTP server can serve as the release server's root:

  ListaArquivosInstall<Type>.txt, ListaArquivosRuvelina.txt   the listings (CR LF)
  Estavel/, Beta/      the suite's files of the version, and versao.txt ("2.5")
  Ruvelina/            the store module's files
  Ferramentas/         the archiver ("7z.exe", "7z.dll") and the comparison tool
  Essenciais/          the database client libraries (the Windows clients when given; the server
                       installation brings the same Firebird client as SERVER\fbclient.dll)

The suite's programs are the stand-in program of the project (it records how it was started),
the downloader is the project's sample downloader, the launcher is the build's own. Each version's
"BANCO.zip" archives hold Firebird databases made here from tools/shop_tables.sql; each version's
scripts leave a row of their own in C000014. When a signing key is given, every folder gets its
release manifest signed with it by the vendor's release desk (rizuviva_release sign).

  sample-release.py --platform linux|windows --programs DIR --launcher EXE --out DIR
                    [--archiver FILE] [--mysql-dll FILE] [--firebird-dll FILE]
                    [--sign-key PEM --desk EXE]
"""
import argparse
import json
import os
import shutil
import subprocess
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
DESCRIPTION = os.path.join(HERE, "sample_release", "release.json")
SHOP_TABLES = os.path.join(HERE, "shop_tables.sql")
LISTING_PREFIX = "ListaArquivos"


def host(root, relative):
    return os.path.join(root, *relative.split("\\"))


def write(path, data):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(data if isinstance(data, bytes) else data.encode("utf-8"))


def database(kind, work):
    """A new database of the shop's tables, as the database archive carries it, zipped."""
    name = "datpdvnovo.FDB" if kind == "pdv" else "basenovo.FDB"
    path = os.path.join(work, name)
    if os.path.exists(path):
        os.remove(path)
    rows = ("INSERT INTO PARAMETROS (ID, BANCO_HOST) VALUES (1, 'localhost');\n"
            if kind == "pdv" else
            "INSERT INTO C000004 (CODIGO, CNPJ) VALUES (1, '');\n")
    with open(SHOP_TABLES, encoding="utf-8") as f:
        tables = f.read()
    script = (f"CREATE DATABASE '{path}' USER 'SYSDBA' DEFAULT CHARACTER SET WIN1252;\n"
              + tables + rows + "COMMIT;\n")
    subprocess.run(["isql-fb", "-q", "-user", "SYSDBA"], input=script.encode(), check=True,
                   stdout=subprocess.DEVNULL)
    archive = os.path.join(work, kind + ".zip")
    if os.path.exists(archive):
        os.remove(archive)
    subprocess.run(["7zz", "a", "-tzip", archive, name], cwd=work, check=True,
                   stdout=subprocess.DEVNULL)
    with open(archive, "rb") as f:
        return f.read()


def content(kind, version, args, work, cache):
    if kind == "launcher":
        # Each version's launcher differs from the others' as a real release's would, so that the
        # self-update really replaces the running file; bytes after the end of a program file
        # change nothing of how it runs.
        return open(args.launcher, "rb").read() + ("\r\nversao " + version + "\r\n").encode()
    if kind == "downloader":
        return open(os.path.join(args.programs, "rz_sample_downloader.exe"), "rb").read()
    if kind == "program":
        return open(os.path.join(args.programs, "rz_sample_program.exe"), "rb").read()
    if kind == "archiver":
        return open(args.archiver or os.path.join(args.programs, "rz_sample_program.exe"), "rb").read()
    if kind == "mysql":
        return open(args.mysql_dll, "rb").read() if args.mysql_dll else b"no client library"
    if kind == "firebird":
        return open(args.firebird_dll, "rb").read() if args.firebird_dll else b"no client library"
    if kind == "version":
        return version + "\r\n"
    if kind == "script":
        code = "v" + version.replace(".", "")
        return (f"-- migration to {version}\r\n"
                f"INSERT INTO C000014 (CODIGO, FORMAPGTO, TIPO) VALUES ('{code}', "
                f"'migracao {version}', 1);\r\n")
    if kind.startswith("database:"):
        which = kind.split(":", 1)[1]
        if which not in cache:
            cache[which] = database(which, work)
        return cache[which]
    if kind.startswith("text:"):
        return kind.split(":", 1)[1]
    raise ValueError("unknown content " + kind)


def build_version(description, version, args, work):
    root = os.path.join(args.out, version)
    if os.path.exists(root):
        shutil.rmtree(root)
    cache = {}
    common = description["common"]
    for suffix, entries in description["listings"].items():
        write(host(root, LISTING_PREFIX + suffix + ".txt"), "".join(e + "\r\n" for e in common + entries))
    write(host(root, LISTING_PREFIX + "Ruvelina.txt"),
          "".join(e + "\r\n" for e in description["module"]))
    for channel in description["channels"]:
        write(host(root, channel + "\\versao.txt"), version + "\n")
        for relative, kind in description["suite"].items():
            write(host(root, channel + "\\" + relative), content(kind, version, args, work, cache))
    for relative, kind in description["module"].items():
        write(host(root, "Ruvelina\\" + relative), content(kind, version, args, work, cache))
    for name, kind in description["tools"].items():
        write(host(root, "Ferramentas\\" + name), content(kind, version, args, work, cache))
    for name, kind in description["essentials"].items():
        write(host(root, "Essenciais\\" + name), content(kind, version, args, work, cache))
    if args.sign_key:
        subprocess.run([args.desk, "sign", "--key", args.sign_key, root], check=True,
                       stdout=subprocess.DEVNULL)
    return root


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--platform", choices=["linux", "windows"], required=True)
    parser.add_argument("--programs", required=True,
                        help="folder of rz_sample_program.exe and rz_sample_downloader.exe")
    parser.add_argument("--launcher", required=True)
    parser.add_argument("--out", required=True)
    parser.add_argument("--archiver", help="the archiver to serve as 7z.exe")
    parser.add_argument("--mysql-dll", help="the Windows MySQL client to serve")
    parser.add_argument("--firebird-dll", help="the Windows Firebird client to serve")
    parser.add_argument("--sign-key", help="the private key that signs the release's manifests")
    parser.add_argument("--desk", help="the vendor's release desk (rizuviva_release) that signs")
    args = parser.parse_args()
    if args.sign_key and not args.desk:
        parser.error("--sign-key needs --desk")
    with open(DESCRIPTION, encoding="utf-8") as f:
        description = json.load(f)
    os.makedirs(args.out, exist_ok=True)
    with tempfile.TemporaryDirectory() as work:
        for version in description["versions"]:
            print(build_version(description, version, args, work))


if __name__ == "__main__":
    main()
