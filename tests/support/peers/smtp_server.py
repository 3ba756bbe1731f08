#!/usr/bin/python3
"""Mail server for the tests: listens on 127.0.0.1, prints "READY <port>" and appends every
message it takes, as one JSON line, to the --record file."""
import argparse
import asyncio
import hashlib
import hmac
import json
import os
import ssl
import sys

try:
    from aiosmtpd.smtp import SMTP, AuthResult, LoginPassword
except ImportError:
    print("MISSING python3-aiosmtpd", flush=True)
    sys.exit(3)


class Handler:
    def __init__(self, args):
        self.args = args

    async def handle_EHLO(self, server, session, envelope, hostname, responses):
        session.host_name = hostname
        if self.args.pipelining:
            responses.insert(1, "250-PIPELINING")
        return responses

    async def auth_CRAM__MD5(self, server, args):
        challenge = ("<%d.%s@test>" % (os.getpid(), os.urandom(6).hex())).encode()
        answer = await server.challenge_auth(challenge)
        if not isinstance(answer, bytes):
            return AuthResult(success=False)   # the server has answered already
        if b" " not in answer:
            return AuthResult(success=False, handled=False)
        user, digest = answer.rsplit(b" ", 1)
        expected = hmac.new(self.args.password.encode(), challenge, hashlib.md5).hexdigest().encode()
        ok = user.decode() == self.args.user and hmac.compare_digest(digest, expected)
        return AuthResult(success=ok, handled=False, auth_data="CRAM-MD5" if ok else None)

    async def handle_DATA(self, server, session, envelope):
        record = {
            "greeting": "EHLO" if session.extended_smtp else "HELO",
            "helo_name": session.host_name,
            "mail_from": envelope.mail_from,
            "rcpt_tos": envelope.rcpt_tos,
            "content": envelope.original_content.decode("utf-8", "replace"),
            "auth": session.auth_data if session.authenticated else None,
            "tls": session.ssl is not None,
        }
        with open(self.args.record, "a", encoding="utf-8") as f:
            f.write(json.dumps(record) + "\n")
        return "250 OK"


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--record", required=True)
    p.add_argument("--user")
    p.add_argument("--password")
    p.add_argument("--mechanisms", help="offered login methods, comma separated")
    p.add_argument("--cert")
    p.add_argument("--key")
    p.add_argument("--pipelining", action="store_true")
    args = p.parse_args()

    def authenticator(server, session, envelope, mechanism, data):
        ok = (isinstance(data, LoginPassword) and data.login.decode() == args.user
              and data.password.decode() == args.password)
        return AuthResult(success=ok, handled=False, auth_data=mechanism if ok else None)

    handler = Handler(args)
    tls = None
    if args.cert:
        tls = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
        tls.load_cert_chain(args.cert, args.key)
    exclude = []
    if args.mechanisms is not None:
        offered = set(m for m in args.mechanisms.split(",") if m)
        exclude = [m for m in ("PLAIN", "LOGIN", "CRAM-MD5") if m not in offered]

    def factory():
        return SMTP(handler, hostname="test.invalid", tls_context=tls,
                    authenticator=authenticator if args.user else None,
                    auth_required=bool(args.user), auth_require_tls=False,
                    auth_exclude_mechanism=exclude)

    async def serve():
        server = await asyncio.get_running_loop().create_server(factory, "127.0.0.1", 0)
        print("READY %d" % server.sockets[0].getsockname()[1], flush=True)
        async with server:
            await server.serve_forever()

    try:
        asyncio.run(serve())
    except KeyboardInterrupt:
        pass


if __name__ == "__main__":
    main()
