#!/usr/bin/python3
"""FTP server for the tests, on 127.0.0.1. Prints "READY <port>" once it listens.

Forms: plain, explicit TLS (AUTH), implicit TLS (TLS from the first byte); TLS or a private
data channel may be required. --tls-dir holds ca.pem, server.pem and server.key (made there,
with a throw-away certificate authority, when missing). --dot-entries lists "." and ".." in
every directory, as some servers do.
"""
import argparse
import os
import sys

try:
    from pyftpdlib.authorizers import DummyAuthorizer
    from pyftpdlib.filesystems import AbstractedFS
    from pyftpdlib.handlers import FTPHandler
    from pyftpdlib.servers import FTPServer
except ImportError:
    print("MISSING python3-pyftpdlib", flush=True)
    sys.exit(3)


def make_certificates(folder):
    try:
        from OpenSSL import crypto
    except ImportError:
        print("MISSING python3-openssl", flush=True)
        sys.exit(3)
    if os.path.exists(os.path.join(folder, "server.pem")):
        return
    os.makedirs(folder, exist_ok=True)

    def key():
        k = crypto.PKey()
        k.generate_key(crypto.TYPE_RSA, 2048)
        return k

    ca_key = key()
    ca = crypto.X509()
    ca.set_version(2)
    ca.get_subject().CN = "Test authority"
    ca.set_serial_number(1)
    ca.gmtime_adj_notBefore(-3600)
    ca.gmtime_adj_notAfter(86400 * 30)
    ca.set_issuer(ca.get_subject())
    ca.set_pubkey(ca_key)
    ca.add_extensions([
        crypto.X509Extension(b"basicConstraints", True, b"CA:TRUE"),
        crypto.X509Extension(b"keyUsage", True, b"keyCertSign, cRLSign"),
        crypto.X509Extension(b"subjectKeyIdentifier", False, b"hash", subject=ca),
    ])
    ca.sign(ca_key, "sha256")

    server_key = key()
    cert = crypto.X509()
    cert.set_version(2)
    cert.get_subject().CN = "localhost"
    cert.set_serial_number(2)
    cert.gmtime_adj_notBefore(-3600)
    cert.gmtime_adj_notAfter(86400 * 30)
    cert.set_issuer(ca.get_subject())
    cert.set_pubkey(server_key)
    cert.add_extensions([
        crypto.X509Extension(b"basicConstraints", True, b"CA:FALSE"),
        crypto.X509Extension(b"subjectAltName", False, b"DNS:localhost, IP:127.0.0.1"),
        crypto.X509Extension(b"extendedKeyUsage", False, b"serverAuth"),
    ])
    cert.sign(ca_key, "sha256")

    def write(name, data):
        path = os.path.join(folder, name)
        fd = os.open(path, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o600)
        with os.fdopen(fd, "wb") as f:
            f.write(data)

    write("ca.pem", crypto.dump_certificate(crypto.FILETYPE_PEM, ca))
    write("server.pem", crypto.dump_certificate(crypto.FILETYPE_PEM, cert))
    write("server.key", crypto.dump_privatekey(crypto.FILETYPE_PEM, server_key))


class DotEntriesFS(AbstractedFS):
    def listdir(self, path):
        return [".", ".."] + super().listdir(path)


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--port", type=int, default=0)
    p.add_argument("--mode", choices=["plain", "explicit", "implicit"], default="plain")
    p.add_argument("--tls-required", action="store_true")
    p.add_argument("--data-private-required", action="store_true")
    p.add_argument("--tls-dir")
    p.add_argument("--no-mlsd", action="store_true")
    p.add_argument("--banner", default="Test server ready.")
    p.add_argument("--user", default="anna")
    p.add_argument("--password", default="secret")
    p.add_argument("--home", required=True)
    p.add_argument("--dot-entries", action="store_true")
    a = p.parse_args()

    authorizer = DummyAuthorizer()
    authorizer.add_user(a.user, a.password, a.home, perm="elradfmwMT")

    if a.mode == "plain":
        base = FTPHandler
    else:
        try:
            from pyftpdlib.handlers import TLS_FTPHandler
        except ImportError:
            print("MISSING python3-openssl", flush=True)
            sys.exit(3)
        if TLS_FTPHandler is None or not hasattr(TLS_FTPHandler, "secure_connection"):
            print("MISSING python3-openssl", flush=True)
            sys.exit(3)
        make_certificates(a.tls_dir)
        base = TLS_FTPHandler
        from OpenSSL import SSL
        from pyftpdlib.handlers import TLS_DTPHandler

        class DrainingDTP(TLS_DTPHandler):
            # TLS may hold whole records that the socket no longer signals as readable: read
            # them before the client's close is taken for the end of the upload.
            def handle_read(self):
                super().handle_read()
                while self.connected and isinstance(self.socket, SSL.Connection) and self.socket.pending() > 0:
                    super().handle_read()

        TLS_FTPHandler.dtp_handler = DrainingDTP

    class Handler(base):
        pass

    Handler.authorizer = authorizer
    Handler.banner = a.banner
    Handler.permit_foreign_addresses = False
    Handler.passive_ports = None
    if a.dot_entries:
        Handler.abstracted_fs = DotEntriesFS
    if a.no_mlsd:
        Handler.proto_cmds = dict(Handler.proto_cmds)
        for name in ("MLSD", "MLST"):
            Handler.proto_cmds.pop(name, None)
    if a.mode != "plain":
        Handler.certfile = os.path.join(a.tls_dir, "server.pem")
        Handler.keyfile = os.path.join(a.tls_dir, "server.key")
        Handler.ssl_context = None
        Handler.tls_control_required = a.tls_required
        Handler.tls_data_required = a.data_private_required
        if a.mode == "implicit":
            original = Handler.handle

            def handle(self):
                self.secure_connection(self.ssl_context)
                original(self)

            Handler.handle = handle

    server = FTPServer(("127.0.0.1", a.port), Handler)
    print("READY %d" % server.address[1], flush=True)
    server.serve_forever(handle_exit=True)


if __name__ == "__main__":
    main()
