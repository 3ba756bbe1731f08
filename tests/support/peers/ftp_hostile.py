#!/usr/bin/python3
"""A hostile FTP server for the tests, on 127.0.0.1 (plain FTP, any user and password). Prints
"READY <port>" once it listens, then "CMD <verb> <argument>" for every command that changes
something (CWD, DELE, RMD) and "DATA <address>" for every data connection it accepts.

Scenarios:
  pasv-elsewhere    PASV names 127.0.0.2 as the data address; the data port listens on 127.0.0.1
  endless-greeting  the greeting never ends its line
  endless-reply     the greeting is a multi-line reply that never ends
  endless-list      a listing that never ends
  names             /b lists names that are no plain names (., .., /abs, ../up, a CR) besides
                    a file and a folder
  depth             every folder lists one subfolder "sub", without end
"""
import argparse
import socket
import sys
import threading

A = None
OUT = threading.Lock()


def say(text):
    with OUT:
        sys.stdout.write(text + "\n")
        sys.stdout.flush()


def listing(scenario, folder, mlsd):
    """Lines of the listing of folder (absolute, no trailing "/")."""
    def d(name):
        return "type=dir; " + name if mlsd else "drwxr-xr-x 2 anna anna 4096 Jan 10  2020 " + name

    def f(name):
        return "type=file;size=3; " + name if mlsd else "-rw-r--r-- 1 anna anna 3 Jan 10  2020 " + name

    if scenario == "depth":
        return [d("sub")]
    if scenario == "names":
        if folder == "/b":
            return [d("."), d(".."), f("ok.txt"), f("/etc/passwd"), f("../up.txt"), f("bad\rname"),
                    d("../escape"), d("sub")]
        if folder == "/b/sub":
            return [f("inner.txt")]
        return []
    return [f("file.txt")]


class Session:
    def __init__(self, sock):
        self.sock = sock
        self.buf = b""
        self.cwd = "/"
        self.pasv = None

    def send(self, text):
        self.sock.sendall((text + "\r\n").encode("utf-8", "surrogateescape"))

    def line(self):
        while b"\n" not in self.buf:
            data = self.sock.recv(4096)
            if not data:
                return None
            self.buf += data
        line, self.buf = self.buf.split(b"\n", 1)
        return line.rstrip(b"\r").decode("utf-8", "replace")

    def path(self, arg):
        if not arg:
            return self.cwd
        p = arg if arg.startswith("/") else (self.cwd.rstrip("/") + "/" + arg)
        parts = []
        for part in p.split("/"):
            if part in ("", "."):
                continue
            if part == "..":
                if parts:
                    parts.pop()
                continue
            parts.append(part)
        return "/" + "/".join(parts)

    def data_connection(self):
        if self.pasv is None:
            return None
        self.pasv.settimeout(10)
        try:
            conn, peer = self.pasv.accept()
        except OSError:
            return None
        finally:
            self.pasv.close()
            self.pasv = None
        say("DATA %s" % peer[0])
        return conn

    def run(self):
        s = A.scenario
        if s == "endless-greeting":
            self.sock.sendall(b"220 ")
            while True:
                self.sock.sendall(b"x" * 65536)
        if s == "endless-reply":
            self.sock.sendall(b"220-Welcome\r\n")
            while True:
                self.sock.sendall(b"220-and more\r\n" * 4096)
        self.send("220 Hostile test server.")
        while True:
            line = self.line()
            if line is None:
                return
            verb, _, arg = line.partition(" ")
            verb = verb.upper()
            if verb == "USER":
                self.send("331 Password.")
            elif verb == "PASS":
                self.send("230 Logged on.")
            elif verb in ("TYPE", "NOOP", "PBSZ", "PROT"):
                self.send("200 OK.")
            elif verb == "PWD":
                self.send('257 "%s" is the current folder.' % self.cwd)
            elif verb == "CWD":
                say("CMD CWD " + arg)
                self.cwd = self.path(arg)
                self.send("250 OK.")
            elif verb == "CDUP":
                self.cwd = self.path("..")
                self.send("250 OK.")
            elif verb in ("DELE", "RMD"):
                say("CMD %s %s" % (verb, arg))
                self.send("250 Deleted.")
            elif verb == "SIZE":
                self.send("550 No size.")
            elif verb in ("PASV", "EPSV"):
                self.pasv = socket.socket()
                self.pasv.bind(("127.0.0.1", 0))
                self.pasv.listen(1)
                port = self.pasv.getsockname()[1]
                if verb == "EPSV":
                    self.send("229 Extended passive mode (|||%d|)" % port)
                else:
                    host = "127,0,0,2" if s == "pasv-elsewhere" else "127,0,0,1"
                    self.send("227 Entering passive mode (%s,%d,%d)" % (host, port >> 8, port & 255))
            elif verb in ("LIST", "MLSD"):
                self.send("150 Here it comes.")
                conn = self.data_connection()
                if conn is None:
                    self.send("425 No data connection.")
                    continue
                try:
                    if s == "endless-list":
                        chunk = b"-rw-r--r-- 1 anna anna 3 Jan 10  2020 file.txt\r\n" * 1024
                        while True:
                            conn.sendall(chunk)
                    lines = listing(s, self.path(arg), verb == "MLSD")
                    conn.sendall("".join(l + "\r\n" for l in lines).encode("utf-8"))
                except OSError:
                    pass
                conn.close()
                self.send("226 Done.")
            elif verb == "STOR":
                self.send("150 Send it.")
                conn = self.data_connection()
                if conn is not None:
                    while conn.recv(65536):
                        pass
                    conn.close()
                self.send("226 Stored.")
            elif verb == "QUIT":
                self.send("221 Bye.")
                return
            else:
                self.send("502 Not here.")


def serve(conn):
    try:
        Session(conn).run()
    except OSError:
        pass
    finally:
        conn.close()


def main():
    global A
    p = argparse.ArgumentParser()
    p.add_argument("--scenario", required=True)
    A = p.parse_args()
    server = socket.socket()
    server.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    server.bind(("127.0.0.1", 0))
    server.listen(8)
    say("READY %d" % server.getsockname()[1])
    while True:
        conn, _ = server.accept()
        threading.Thread(target=serve, args=(conn,), daemon=True).start()


if __name__ == "__main__":
    main()
