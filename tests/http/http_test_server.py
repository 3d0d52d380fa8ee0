#!/usr/bin/env python3
"""The release server of the tests: a small HTTP/1.1 server on 127.0.0.1.

Every GET answers by what its raw path contains:
  /status/<code>   that status (302 with a Location, 401 with a challenge), a short body
  /reason          404 with a reason phrase of its own
  /cut             Content-Length 1000, 500 bytes, then the connection closes
  /stall           Content-Length 100, 10 bytes, then nothing for a long time
  /trickle         8 bytes, one every 0.3 s
  /big/<n>         n bytes of generated content (byte i is i % 256), streamed
  /endless         200 without a length, listing lines sent until the client hangs up (the end
                   of the body would be the closed connection)
  /endless-chunked the same in chunks, as Transfer-Encoding: chunked
  /__log           the raw paths of the requests so far, one per line (not itself logged)
  /__reset         forgets the requests so far
  /v1/cnpj/<text>  the CNPJ lookup service's answers (see CNPJ_ANSWERS): a known number gives
                   the company's data; an unknown one 200 with "status": "ERROR", as the public
                   service answers it
  a file of --files  200 with that file (the path decoded, its leading slashes dropped)
Files and /big/<n> answer "Range: bytes=N-" with 206 and the rest, as static servers do, unless
the path holds "sem-intervalo" (the range is ignored: 200 and the whole file) or
"intervalo-errado" (206 with the rest from one byte later than asked). /big/<n> with "demais"
in its path answers as asked, in chunks, and sends three times as much before it drops the
connection without the last chunk (a transfer that breaks after bringing more than the file).
  ListaArquivos*     a listing that is not a file of --files: 404
  anything else    200 with the raw request path as its body (what the client really sent)
"""
import argparse
import http.server
import json
import os
import urllib.parse
import re
import ssl
import threading
import time

requests = []
requests_lock = threading.Lock()
files_root = None

REASONS = {204: "No Content", 302: "Found", 401: "Unauthorized", 404: "Not Found",
           500: "Internal Server Error"}


COMPANY = {
    "nome": "Padaria Estrela do Norte Ltda", "cnpj": "12.345.678/0001-90",
    "telefone": "(11) 3333-4444", "fantasia": "Padaria Estrela", "bairro": "Centro",
    "logradouro": "Rua da Conceição", "numero": "123", "cep": "01234-567",
    "municipio": "São Paulo", "uf": "SP", "complemento": "Loja 2",
    "status": "OK", "situacao": "ATIVA",
}
CNPJ_ANSWERS = {
    "12345678000190": (200, json.dumps(COMPANY)),
    # A shop whose CNPJ has its check digits, for the release desk's pins.
    "11222333000181": (200, json.dumps({**COMPANY, "cnpj": "11.222.333/0001-81"})),
    "11111111000111": (200, json.dumps({**COMPANY, "complemento": None, "numero": 42})),
    "22222222000122": (200, json.dumps({k: v for k, v in COMPANY.items() if k != "nome"})),
    "33333333000133": (500, "erro interno"),
    "44444444000144": (200, '{"nome": "sem fim'),
    "55555555000155": (429, "Too many requests"),
    "66666666000166": (200, json.dumps({**COMPANY, "bairro": True})),
}
ENDLESS_CNPJ = "77777777000177"  # an answer that never ends
UNKNOWN_CNPJ = json.dumps({"status": "ERROR", "message": "CNPJ inválido"})


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def answer(self, code, body=b"", headers=(), reason=None):
        self.send_response(code, reason or REASONS.get(code))
        for name, value in headers:
            self.send_header(name, value)
        if code != 204:
            self.send_header("Content-Length", str(len(body)))
        self.send_header("Connection", "close")
        self.end_headers()
        if code != 204:
            self.wfile.write(body)

    def asked_from(self, path, size):
        """Where the body starts for the range asked for (0: the whole file), and the byte the
        answer says it starts at."""
        wanted = re.fullmatch(r"bytes=(\d+)-", self.headers.get("Range", ""))
        if not wanted or "sem-intervalo" in path or not 0 < int(wanted.group(1)) < size:
            return 0, 0
        start = int(wanted.group(1))
        return start, start + 1 if "intervalo-errado" in path else start

    def start_body(self, length, start=0, said=0):
        if start:
            self.send_response(206)
            self.send_header("Content-Range", "bytes %d-%d/%d" % (said, length - 1, length))
        else:
            self.send_response(200)
        self.send_header("Content-Length", str(length - start))
        self.send_header("Connection", "close")
        self.end_headers()
        self.wfile.flush()

    def send_endlessly(self, chunked):
        self.send_response(200)
        if chunked:
            self.send_header("Transfer-Encoding", "chunked")
        self.send_header("Connection", "close")
        self.end_headers()
        piece = b"PDV\\sem-fim.exe\r\n" * 4096
        if chunked:
            piece = b"%x\r\n%s\r\n" % (len(piece), piece)
        self.close_connection = True
        try:
            while True:
                self.wfile.write(piece)
        except (BrokenPipeError, ConnectionResetError):
            pass  # the client stopped it, as it must

    def do_GET(self):
        # The request line as sent: the handler's own path has its leading slashes folded.
        path = self.requestline.split(" ")[1]
        if path.endswith("/__log"):
            with requests_lock:
                body = "".join(p + "\n" for p in requests).encode()
            return self.answer(200, body)
        if path.endswith("/__reset"):
            with requests_lock:
                requests.clear()
            return self.answer(200)
        with requests_lock:
            requests.append(path)

        cnpj = re.match(r"^/v1/cnpj/(.*)$", path)
        if cnpj:
            if cnpj.group(1) == ENDLESS_CNPJ:
                return self.send_endlessly(chunked=False)
            code, body = CNPJ_ANSWERS.get(cnpj.group(1), (200, UNKNOWN_CNPJ))
            return self.answer(code, body.encode("utf-8"),
                               [("Content-Type", "application/json; charset=utf-8")])

        status = re.search(r"/status/(\d{3})", path)
        if status:
            code = int(status.group(1))
            headers = []
            if code == 302:
                headers.append(("Location", "/elsewhere/moved.txt"))
            if code == 401:
                headers.append(("WWW-Authenticate", 'Basic realm="releases"'))
            return self.answer(code, b"" if code == 204 else b"refused", headers)
        if "/reason" in path:
            return self.answer(404, b"no", reason="Nao Encontrado")
        if "/cut" in path:
            self.start_body(1000)
            self.wfile.write(b"x" * 500)
            self.wfile.flush()
            self.close_connection = True
            return
        if "/stall" in path:
            self.start_body(100)
            self.wfile.write(b"s" * 10)
            self.wfile.flush()
            time.sleep(30)
            return
        if "/trickle" in path:
            self.start_body(8)
            for _ in range(8):
                self.wfile.write(b"t")
                self.wfile.flush()
                time.sleep(0.3)
            return
        if "/endless" in path:
            return self.send_endlessly(chunked="/endless-chunked" in path)
        big = re.search(r"/big/(\d+)", path)
        if big:
            size = int(big.group(1))
            start, said = self.asked_from(path, size)
            end = size
            if "demais" in path:
                self.send_response(206 if start else 200)
                if start:
                    self.send_header("Content-Range", "bytes %d-%d/%d" % (start, size - 1, size))
                self.send_header("Transfer-Encoding", "chunked")
                self.send_header("Connection", "close")
                self.end_headers()
                self.close_connection = True
                chunk = bytes(range(256)) * 4096
                try:
                    for offset in range(start, start + 3 * (size - start), len(chunk) - 256):
                        piece = chunk[offset % 256:offset % 256 + len(chunk) - 256]
                        self.wfile.write(b"%x\r\n%s\r\n" % (len(piece), piece))
                except (BrokenPipeError, ConnectionResetError):
                    pass
                return
            else:
                self.start_body(size, start, said)
            chunk = bytes(range(256)) * 4096  # 1 MiB
            offset = start
            size = end
            try:
                while offset < size:
                    piece = chunk[offset % 256:offset % 256 + min(size - offset, len(chunk) - 256)]
                    self.wfile.write(piece)
                    offset += len(piece)
            except (BrokenPipeError, ConnectionResetError):
                self.close_connection = True  # a relay cut the transfer
            return
        if files_root:
            relative = urllib.parse.unquote(path.split("?")[0]).lstrip("/")
            served = os.path.realpath(os.path.join(files_root, relative))
            if served.startswith(os.path.realpath(files_root) + os.sep) and os.path.isfile(served):
                with open(served, "rb") as f:
                    body = f.read()
                start, said = self.asked_from(path, len(body))
                if not start:
                    return self.answer(200, body)
                self.start_body(len(body), start, said)
                try:
                    self.wfile.write(body[start:])
                except (BrokenPipeError, ConnectionResetError):
                    self.close_connection = True
                return
        if "/ListaArquivos" in path:
            return self.answer(404, b"no such listing")
        return self.answer(200, path.encode("latin-1", "replace"))


class Server(http.server.ThreadingHTTPServer):
    daemon_threads = True
    allow_reuse_address = True


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--port", type=int, required=True)
    parser.add_argument("--tls-port", type=int)
    parser.add_argument("--tls-cert")
    parser.add_argument("--tls-key")
    parser.add_argument("--files")
    # With --port 0 the system picks the port; the server writes it here once it listens.
    parser.add_argument("--port-file")
    args = parser.parse_args()
    global files_root
    files_root = args.files
    if args.tls_port:
        # The same answers over TLS, with a certificate that nobody trusts.
        tls = Server(("127.0.0.1", args.tls_port), Handler)
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(args.tls_cert, args.tls_key)
        tls.socket = context.wrap_socket(tls.socket, server_side=True)
        threading.Thread(target=tls.serve_forever, daemon=True).start()
    server = Server(("127.0.0.1", args.port), Handler)
    if args.port_file:
        with open(args.port_file + ".new", "w") as out:
            out.write(str(server.server_address[1]))
        os.replace(args.port_file + ".new", args.port_file)
    server.serve_forever()


if __name__ == "__main__":
    main()
