#!/usr/bin/python3
"""FTP proxy for the tests: understands the logon sequence of one proxy method (1 to 9, see
docs/ftp.md), logs on to the upstream server on 127.0.0.1 and then relays the control
connection. Data connections go straight to the server, except with method 1 (HTTP CONNECT),
where every connection is a tunnel. A sequence other than the method's fails with 530.
With --cert and --key the proxy takes explicit TLS (AUTH TLS) on the control connection itself,
as a TLS-terminating proxy does, and answers PBSZ and PROT itself (clear data channel only).
--site names the server's host as the client names it. Prints "READY <port>" once it listens.
"""
import argparse
import base64
import socket
import socketserver
import ssl
import sys
import threading

A = None


class Refused(Exception):
    pass


def relay(a, b):
    def pump(src, dst):
        try:
            while True:
                data = src.recv(65536)
                if not data:
                    break
                dst.sendall(data)
        except OSError:
            pass
        for s in (src, dst):
            try:
                s.shutdown(socket.SHUT_RDWR)
            except OSError:
                pass

    t = threading.Thread(target=pump, args=(b, a), daemon=True)
    t.start()
    pump(a, b)
    t.join()


class Lines:
    def __init__(self, sock):
        self.sock = sock
        self.buf = b""

    def line(self):
        while b"\n" not in self.buf:
            data = self.sock.recv(4096)
            if not data:
                raise Refused("closed")
            self.buf += data
        line, self.buf = self.buf.split(b"\n", 1)
        return line.rstrip(b"\r").decode("utf-8", "replace")

    def reply(self):
        """Reads one FTP reply; returns (code, all raw lines)."""
        first = self.line()
        lines = [first]
        if len(first) > 3 and first[3] == "-":
            while True:
                l = self.line()
                lines.append(l)
                if l.startswith(first[:3] + " "):
                    break
        return int(first[:3]), lines

    def send(self, text):
        self.sock.sendall((text + "\r\n").encode())


def site_text():
    return A.site if A.upstream_port == 21 else "%s:%d" % (A.site, A.upstream_port)


class Handler(socketserver.BaseRequestHandler):
    def handle(self):
        client = Lines(self.request)
        try:
            if A.method == 1:
                self.http(client)
            else:
                self.ftp(client)
        except Refused:
            pass
        except OSError:
            pass

    def expect(self, client, verb, value, reply):
        line = client.line()
        got_verb, _, got_value = line.partition(" ")
        if got_verb.upper() != verb or got_value != value:
            client.send("530 Login sequence not understood: %s" % (got_verb.upper()))
            raise Refused(line)
        if reply:
            client.send(reply)

    def take(self, client, verb, reply):
        line = client.line()
        got_verb, _, got_value = line.partition(" ")
        if got_verb.upper() != verb:
            client.send("530 Login sequence not understood: %s" % (got_verb.upper()))
            raise Refused(line)
        if reply:
            client.send(reply)
        return got_value

    def upstream(self):
        s = socket.create_connection(("127.0.0.1", A.upstream_port))
        return s, Lines(s)

    def proxy_logon(self, client):
        self.expect(client, "USER", A.proxy_user, "331 Proxy password, please.")
        self.expect(client, "PASS", A.proxy_password, "230 Logged on to the proxy.")

    def ftp(self, client):
        client.send("220 Test proxy ready.")
        tls = False
        if A.cert:
            verb = client.line().partition(" ")[0].upper()
            if verb != "AUTH":
                client.send("530 TLS first.")
                raise Refused(verb)
            client.send("234 Go ahead.")
            context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
            context.load_cert_chain(A.cert, A.key)
            self.request = context.wrap_socket(self.request, server_side=True)
            client = Lines(self.request)
            tls = True
        m = A.method
        site = site_text()
        user = password = None
        if m in (2, 3):
            self.proxy_logon(client)
            self.expect(client, "OPEN" if m == 2 else "SITE", site, None)
        elif m == 7:
            self.expect(client, "USER", "%s@%s" % (A.proxy_user, site), "331 Proxy password, please.")
            self.expect(client, "PASS", A.proxy_password, None)
        else:
            if m == 4:
                self.proxy_logon(client)
            u = self.take(client, "USER", "331 Password, please.")
            p = self.take(client, "PASS", None)
            if m in (4, 6):
                user, at, rest = u.rpartition("@")
                password = p
                ok = at and rest == site
            elif m == 5:
                parts = u.split("@")
                pparts = p.split("@")
                ok = len(parts) == 3 and parts[1] == A.proxy_user and parts[2] == site \
                    and len(pparts) == 2 and pparts[1] == A.proxy_password
                user, password = parts[0], pparts[0]
            elif m == 8:
                head, at, rest = u.rpartition("@")
                pu, dollar, user = head.partition("$")
                pp, pdollar, password = p.partition("$")
                ok = at and rest == site and dollar and pu == A.proxy_user and pdollar and pp == A.proxy_password
            elif m == 9:
                target, _, pu = u.partition(" ")
                user, at, rest = target.rpartition("@")
                password = p
                ok = at and rest == site and pu == A.proxy_user
                if ok:
                    client.send("332 Firewall password, please.")
                    self.expect(client, "ACCT", A.proxy_password, None)
            else:
                ok = False
            if not ok:
                client.send("530 Login sequence not understood.")
                raise Refused(u)
        up, upl = self.upstream()
        code, lines = upl.reply()
        if user is None:
            # The client logs on to the server itself: hand over the server's greeting.
            for l in lines:
                client.send(l)
        else:
            upl.send("USER " + user)
            code, lines = upl.reply()
            if code == 331:
                upl.send("PASS " + password)
                code, lines = upl.reply()
            for l in lines:
                client.send(l)
            if code != 230:
                raise Refused("upstream")
        if upl.buf:
            self.request.sendall(upl.buf)
        if tls:
            self.relay_tls(client, up)
            return
        if client.buf:
            up.sendall(client.buf)
        relay(self.request, up)

    def relay_tls(self, client, up):
        """Relays line by line, answering the TLS commands that the plain server never sees."""
        def pump():
            try:
                while True:
                    data = up.recv(65536)
                    if not data:
                        break
                    self.request.sendall(data)
            except OSError:
                pass
        threading.Thread(target=pump, daemon=True).start()
        try:
            while True:
                line = client.line()
                if line.partition(" ")[0].upper() in ("PBSZ", "PROT"):
                    client.send("200 OK." if line.upper() in ("PBSZ 0", "PROT C") else "536 Clear data only.")
                else:
                    up.sendall((line + "\r\n").encode())
        finally:
            up.close()

    def http(self, client):
        request = client.line()
        headers = {}
        while True:
            l = client.line()
            if not l:
                break
            k, _, v = l.partition(":")
            headers[k.strip().lower()] = v.strip()
        verb, target, _ = (request.split(" ") + ["", ""])[:3]
        if A.proxy_user:
            expected = "Basic " + base64.b64encode(
                ("%s:%s" % (A.proxy_user, A.proxy_password)).encode()).decode()
            if headers.get("proxy-authorization") != expected:
                self.request.sendall(b"HTTP/1.1 407 Proxy Authentication Required\r\n\r\n")
                return
        host, _, port = target.rpartition(":")
        if verb != "CONNECT" or host != "127.0.0.1":
            self.request.sendall(b"HTTP/1.1 403 Forbidden\r\n\r\n")
            return
        up = socket.create_connection((host, int(port)))
        self.request.sendall(b"HTTP/1.1 200 Connection established\r\n\r\n")
        if client.buf:
            up.sendall(client.buf)
        relay(self.request, up)


class Server(socketserver.ThreadingTCPServer):
    daemon_threads = True
    allow_reuse_address = True


def main():
    global A
    p = argparse.ArgumentParser()
    p.add_argument("--method", type=int, required=True)
    p.add_argument("--upstream-port", type=int, required=True)
    p.add_argument("--proxy-user", default="")
    p.add_argument("--proxy-password", default="")
    p.add_argument("--site", default="127.0.0.1")
    p.add_argument("--cert")
    p.add_argument("--key")
    A = p.parse_args()
    server = Server(("127.0.0.1", 0), Handler)
    print("READY %d" % server.server_address[1], flush=True)
    server.serve_forever()


if __name__ == "__main__":
    main()
