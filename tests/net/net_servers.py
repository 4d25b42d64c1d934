#!/usr/bin/env python3
"""Loopback servers for the net stream tests, started and stopped by the CTest fixture.

    net_servers.py start DIR [--real]   make the media, start the servers, write DIR/servers.env
    net_servers.py stop DIR             stop every server that start left running
    net_servers.py serve DIR PORT       (internal) the scripted server

The scripted server answers by path: well-formed bodies (plain, chunked, ICY), and the broken
answers that a client must survive (stalls, cut connections, malformed status and header lines,
bad chunk sizes, lying lengths, endless headers, redirect loops). With --real, nginx (ranges,
redirects, basic authorisation), icecast2 fed by ffmpeg (live titles) and tinyproxy run too.
Every server binds 127.0.0.1 on a free port; DIR keeps the pids and the servers' output, and the
servers' media, configuration and logs too unless they must move (see served_directory).
"""
import os
import shutil
import signal
import socket
import socketserver
import stat
import subprocess
import sys
import tempfile
import threading
import time
import urllib.parse
import urllib.request

USER, PASSWORD = "listener", "s3cret-Pa55"
PROXY_USER, PROXY_PASSWORD = "proxyuser", "pr0xy-Secret"
SOURCE_PASSWORD = "source-hackme"
ADMIN_PASSWORD = "admin-hackme"
ICY_INTERVAL = 16000
ICY_TITLES = ["Band One - First Song", "Band Two - Second Song", "Solo Artist"]
# How long a server may take to come up: a guard only, since each wait ends when the server
# answers.
WAIT_SECONDS = 30


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def run(*command):
    subprocess.run(command, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def make_media(media):
    os.makedirs(media, exist_ok=True)
    wav = os.path.join(media, "tone.wav")
    if not os.path.exists(wav):
        run("sox", "-n", "-r", "44100", "-b", "16", "-c", "2", wav, "synth", "1.5", "sine", "440", "sine", "660",
            "gain", "-6")
        run("sox", wav, "-t", "raw", os.path.join(media, "tone.raw"))
        run("lame", "--quiet", "-b", "128", wav, os.path.join(media, "tone.mp3"))
        # A longer file for the station, so that several titles pass while a test listens.
        run("sox", "-n", "-r", "44100", "-b", "16", "-c", "2", os.path.join(media, "live.wav"), "synth", "20",
            "sine", "330", "gain", "-6")
        run("lame", "--quiet", "-b", "128", os.path.join(media, "live.wav"), os.path.join(media, "live.mp3"))


# ---- The scripted server ----

class Handler(socketserver.BaseRequestHandler):
    def setup(self):
        self.request.settimeout(30)

    def read_request(self):
        data = b""
        while b"\r\n\r\n" not in data:
            piece = self.request.recv(4096)
            if not piece:
                break
            data += piece
        return data

    def send(self, data):
        try:
            self.request.sendall(data)
        except OSError:
            pass

    def answer(self, body, status="200 OK", headers=()):
        head = "HTTP/1.1 %s\r\nContent-Length: %d\r\n%s\r\n" % (status, len(body), "".join(h + "\r\n" for h in headers))
        self.send(head.encode() + body)

    def handle(self):
        request = self.read_request()
        if not request:
            return
        first = request.split(b"\r\n", 1)[0].decode("latin-1")
        parts = first.split(" ")
        target = parts[1] if len(parts) > 1 else "/"
        path = urllib.parse.urlsplit(target).path if "://" in target else target.split("?")[0]
        media = self.server.media
        tone = open(os.path.join(media, "tone.wav"), "rb").read()
        headers = request.decode("latin-1").split("\r\n")

        if path == "/echo":
            # The request as it arrived, for the test to check line by line.
            self.answer(request)
        elif path == "/tone.wav":
            self.answer(tone, headers=["Content-Type: audio/wav"])
        elif path == "/continue.wav":
            # Interim answers, one with a header line of its own, before the real one.
            self.send(b"HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 102 Processing\r\nX-Wait: 1\r\n\r\n")
            self.answer(tone, headers=["Content-Type: audio/wav"])
        elif path == "/chunked.wav":
            out = b"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n"
            at, size = 0, 1
            while at < len(tone):
                piece = tone[at:at + size]
                out += b"%x; ext=1\r\n" % len(piece) + piece + b"\r\n"
                at += len(piece)
                size = size * 3 + 7 if size < 5000 else 1
            self.send(out + b"0\r\n\r\n")
        elif path == "/closed.wav":
            # No length and no chunks: the body ends when the connection does.
            self.send(b"HTTP/1.0 200 OK\r\n\r\n" + tone)
        elif path == "/lying.wav":
            # States more than it sends, then hangs up.
            self.send(b"HTTP/1.1 200 OK\r\nContent-Length: %d\r\n\r\n" % (len(tone) * 2) + tone)
        elif path == "/cut":
            self.send(b"HTTP/1.1 200 OK\r\nContent-Length: 100000\r\n\r\n" + b"x" * 5000)
            self.request.shutdown(socket.SHUT_RDWR)
        elif path == "/icy":
            self.serve_icy(tone)
        elif path == "/stall-head":
            time.sleep(self.server.stall)
        elif path == "/stall-body":
            self.send(b"HTTP/1.1 200 OK\r\nContent-Length: 100000\r\n\r\n" + b"y" * 3000)
            time.sleep(self.server.stall)
        elif path == "/trickle":
            # Header lines that each arrive in time, but never end.
            self.send(b"HTTP/1.1 200 OK\r\n")
            end = time.time() + self.server.stall
            while time.time() < end:
                self.send(b"X")
                time.sleep(0.05)
        elif path == "/endless-headers":
            self.send(b"HTTP/1.1 200 OK\r\n")
            end = time.time() + self.server.stall
            while time.time() < end:
                self.send(b"X-Filler: never ending\r\n" * 64)
        elif path == "/bad-status":
            self.send(b"HTTP/2.0 200 OK\r\nContent-Length: 0\r\n\r\n")
        elif path == "/long-header":
            # The tail of an overlong line must not count as a header of its own.
            self.send(b"HTTP/1.1 200 OK\r\nX-Pad: " + b"a" * (8191 - 7) + b"icy-name: injected\r\n" +
                      b"Content-Length: %d\r\n\r\n" % len(tone) + tone)
        elif path == "/bad-chunk":
            self.send(b"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n10\r\n" + b"z" * 16 +
                      b"\r\nzz\r\n" + b"q" * 100)
        elif path == "/loop":
            self.send(b"HTTP/1.1 302 Found\r\nLocation: /loop\r\n\r\n")
        elif path.startswith("/hop/"):
            # Each hop moves on to the next, for ever.
            number = int(path[5:]) + 1
            self.send(b"HTTP/1.1 302 Found\r\nLocation: /hop/%d\r\n\r\n" % number)
        elif path.startswith("/moved/"):
            # Relative, absolute and scheme-less Locations all lead to the echo.
            kind = path[7:]
            port = self.server.server_address[1]
            where = {"relative": "/echo", "absolute": "http://127.0.0.1:%d/echo" % port,
                     "bare": "127.0.0.1:%d/echo" % port, "other-host": "http://localhost:%d/echo" % port}[kind]
            self.send(("HTTP/1.1 301 Moved Permanently\r\nLocation: %s\r\n\r\n" % where).encode())
        elif path == "/sandbox":
            self.send(b"HTTP/1.1 302 Found\r\nContent-Security-Policy: sandbox\r\nLocation: /sandbox\r\n\r\n")
        elif path == "/ignore-range":
            # Offers ranges but always sends the whole body from its start.
            self.answer(tone, headers=["Accept-Ranges: bytes"])
        elif path == "/picky":
            if any(h == "User-Agent: Winamp" for h in headers):
                self.answer(b"welcome")
            else:
                self.answer(b"", status="403 Forbidden")
        elif path.startswith("/status/"):
            self.answer(b"", status=path[8:] + " Whatever")
        else:
            self.answer(b"", status="404 Not Found")

    def serve_icy(self, tone):
        out = (b"ICY 200 OK\r\nicy-name: Loopback Radio\r\nicy-genre: Test\r\nicy-metaint: %d\r\n"
               b"ice-audio-info: channels=2\r\n\r\n" % ICY_INTERVAL)
        blocks = [b"StreamTitle='%s';StreamUrl='http://example.invalid/now';" % t.encode() for t in ICY_TITLES]
        at, index = 0, 0
        while at < len(tone):
            out += tone[at:at + ICY_INTERVAL]
            at += ICY_INTERVAL
            if at >= len(tone):
                break
            if index % 2 == 1:
                out += b"\0"  # an empty block
            else:
                text = blocks[(index // 2) % len(blocks)]
                text += b"\0" * (-len(text) % 16)
                out += bytes([len(text) // 16]) + text
            index += 1
        self.send(out)


class Server(socketserver.ThreadingTCPServer):
    daemon_threads = True
    allow_reuse_address = True


def serve(directory, port):
    server = Server(("127.0.0.1", port), Handler)
    server.media = os.path.join(directory, "media")
    server.stall = 20
    server.serve_forever()


# ---- The real servers ----

NGINX_CONF = """
worker_processes 1;
daemon off;
pid {dir}/nginx.pid;
error_log {dir}/nginx-error.log;
events {{ worker_connections 64; }}
http {{
    access_log {dir}/nginx-access.log;
    client_body_temp_path {dir}/nginx-tmp;
    proxy_temp_path {dir}/nginx-tmp;
    fastcgi_temp_path {dir}/nginx-tmp;
    uwsgi_temp_path {dir}/nginx-tmp;
    scgi_temp_path {dir}/nginx-tmp;
    types {{ audio/wav wav; audio/mpeg mp3; }}
    server {{
        listen 127.0.0.1:{port};
        root {dir}/media;
        location /private/ {{
            alias {dir}/media/;
            auth_basic "private";
            auth_basic_user_file {dir}/htpasswd;
        }}
        location = /old.wav {{ return 301 /tone.wav; }}
        location = /old.mp3 {{ return 302 http://127.0.0.1:{port}/tone.mp3; }}
    }}
}}
"""

ICECAST_CONF = """<icecast>
  <limits><clients>16</clients><sources>2</sources><burst-size>65536</burst-size></limits>
  <authentication>
    <source-password>{source}</source-password>
    <admin-user>admin</admin-user><admin-password>{admin}</admin-password>
  </authentication>
  <hostname>127.0.0.1</hostname>
  <listen-socket><port>{port}</port><bind-address>127.0.0.1</bind-address></listen-socket>
  <fileserve>0</fileserve>
  <paths>
    <basedir>{dir}</basedir><logdir>{dir}/icecast-log</logdir><webroot>{dir}</webroot>
    <adminroot>{dir}</adminroot><pidfile>{dir}/icecast-log/icecast.pid</pidfile>
  </paths>
  <logging><accesslog>access.log</accesslog><errorlog>error.log</errorlog><loglevel>2</loglevel></logging>
  <security><chroot>0</chroot>{owner}</security>
</icecast>
"""

TINYPROXY_CONF = """{owner}
Port {port}
Listen 127.0.0.1
Timeout 30
LogFile "{dir}/tinyproxy.log"
LogLevel Info
MaxClients 16
Allow 127.0.0.1
BasicAuth {puser} {ppass}
ConnectPort 80
"""


def spawn(directory, name, command, **options):
    log = open(os.path.join(directory, name + ".out"), "wb")
    process = subprocess.Popen(command, stdout=log, stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL,
                               start_new_session=True, **options)
    with open(os.path.join(directory, "pids"), "a") as pids:
        pids.write("%d %s\n" % (process.pid, name))
    return process


def wait_port(port, process, name):
    end = time.time() + WAIT_SECONDS
    while time.time() < end:
        if process.poll() is not None:
            raise SystemExit("%s exited early; see its .out file" % name)
        try:
            socket.create_connection(("127.0.0.1", port), timeout=0.2).close()
            return
        except OSError:
            time.sleep(0.05)
    raise SystemExit("%s did not listen on port %d" % (name, port))


def reachable_by_others(path):
    """Whether a user who owns none of the path's folders may pass through each of them."""
    while True:
        if not os.stat(path).st_mode & stat.S_IXOTH:
            return False
        parent = os.path.dirname(path)
        if parent == path:
            return True
        path = parent


def served_directory(directory):
    """The folder of what the servers read and write. Run as root, nginx's workers, icecast and
    tinyproxy drop to nobody, who cannot reach a checkout under a private home such as /root: their
    files then go to a folder of their own in the temporary directory, which stop removes."""
    if os.geteuid() != 0 or reachable_by_others(directory):
        return directory
    served = tempfile.mkdtemp(prefix="zavi-net-")
    os.chmod(served, 0o755)
    with open(os.path.join(directory, "served"), "w") as f:
        f.write(served)
    return served


def start_real(directory, served, env):
    root = os.geteuid() == 0
    for tool in ("nginx", "icecast2", "tinyproxy", "ffmpeg"):
        if not shutil.which(tool) and not os.path.exists("/usr/sbin/" + tool):
            raise SystemExit("%s is missing: run ./zavi.sh setup" % tool)
    os.makedirs(os.path.join(served, "nginx-tmp"), exist_ok=True)
    port = free_port()
    with open(os.path.join(served, "htpasswd"), "w") as f:
        f.write("%s:{PLAIN}%s\n" % (USER, PASSWORD))
    with open(os.path.join(served, "nginx.conf"), "w") as f:
        f.write(NGINX_CONF.format(dir=served, port=port))
    nginx = shutil.which("nginx") or "/usr/sbin/nginx"
    wait_port(port, spawn(directory, "nginx", [nginx, "-c", os.path.join(served, "nginx.conf"),
                                              "-p", served]), "nginx")
    env["NGINX_PORT"] = port

    port = free_port()
    logs = os.path.join(served, "icecast-log")
    os.makedirs(logs, exist_ok=True)
    owner = ""
    if root:
        # icecast refuses to run as root; it drops to nobody, which must write its logs.
        owner = "<changeowner><user>nobody</user><group>nogroup</group></changeowner>"
        os.chmod(logs, 0o777)
    with open(os.path.join(served, "icecast.xml"), "w") as f:
        f.write(ICECAST_CONF.format(source=SOURCE_PASSWORD, admin=ADMIN_PASSWORD, port=port, dir=served,
                                    owner=owner))
    icecast = spawn(directory, "icecast", ["icecast2", "-c", os.path.join(served, "icecast.xml")])
    wait_port(port, icecast, "icecast")
    env["ICECAST_PORT"] = port
    # The mount exists once the source is connected. icecast may still refuse a source for a
    # moment after its port first answers (on a loaded machine above all): a source that gives up
    # is started again until the mount appears.
    source = None
    end = time.time() + WAIT_SECONDS
    while True:
        if icecast.poll() is not None:
            raise SystemExit("icecast exited early; see icecast.out")
        if source is None or source.poll() is not None:
            if time.time() > end:
                raise SystemExit("the icecast mount did not appear; see ffmpeg.out")
            source = spawn(directory, "ffmpeg", [
                "ffmpeg", "-nostdin", "-loglevel", "error", "-re", "-stream_loop", "-1",
                "-i", os.path.join(served, "media", "live.mp3"), "-c", "copy", "-content_type", "audio/mpeg",
                "-ice_name", "Loopback Station", "-ice_genre", "Testing", "-f", "mp3",
                "icecast://source:%s@127.0.0.1:%d/live.mp3" % (SOURCE_PASSWORD, port)])
        try:
            with urllib.request.urlopen("http://127.0.0.1:%d/live.mp3" % port, timeout=1) as reply:
                if reply.status == 200 and reply.read(1):
                    break
        except OSError:
            pass
        if time.time() > end:
            raise SystemExit("the icecast mount did not appear; see ffmpeg.out")
        time.sleep(0.1)
    # Titles change while the tests listen.
    spawn(directory, "titles", [sys.executable, os.path.abspath(__file__), "titles", directory, str(port)])

    port = free_port()
    with open(os.path.join(served, "tinyproxy.conf"), "w") as f:
        f.write(TINYPROXY_CONF.format(port=port, dir=served, puser=PROXY_USER, ppass=PROXY_PASSWORD,
                                      owner="User nobody\nGroup nogroup" if root else ""))
    os.chmod(served, 0o777)
    wait_port(port, spawn(directory, "tinyproxy", ["tinyproxy", "-d", "-c",
                                                     os.path.join(served, "tinyproxy.conf")]), "tinyproxy")
    env["PROXY_PORT"] = port


def titles(directory, port):
    number = 0
    auth = "Basic " + __import__("base64").b64encode(("admin:%s" % ADMIN_PASSWORD).encode()).decode()
    while True:
        song = urllib.parse.quote("Looped Band - Song %d" % number)
        request = urllib.request.Request(
            "http://127.0.0.1:%d/admin/metadata?mount=/live.mp3&mode=updinfo&song=%s" % (port, song),
            headers={"Authorization": auth})
        try:
            urllib.request.urlopen(request, timeout=2).read()
        except OSError:
            pass
        number += 1
        time.sleep(0.7)


def start(directory, real):
    directory = os.path.abspath(directory)
    stop(directory)
    os.makedirs(directory, exist_ok=True)
    served = served_directory(directory) if real else directory
    make_media(os.path.join(served, "media"))
    env = {"USER": USER, "PASSWORD": PASSWORD, "PROXY_USER": PROXY_USER, "PROXY_PASSWORD": PROXY_PASSWORD,
           "MEDIA": os.path.join(served, "media")}
    port = free_port()
    scripted = spawn(directory, "scripted", [sys.executable, os.path.abspath(__file__), "serve", served, str(port)])
    wait_port(port, scripted, "the scripted server")
    env["SCRIPTED_PORT"] = port
    try:
        if real:
            start_real(directory, served, env)
    except BaseException:
        stop(directory)
        raise
    with open(os.path.join(directory, "servers.env"), "w") as f:
        for key, value in env.items():
            f.write("%s=%s\n" % (key, value))


def stop(directory):
    directory = os.path.abspath(directory)
    pids = os.path.join(directory, "pids")
    if os.path.exists(pids):
        for line in open(pids):
            pid = int(line.split()[0])
            try:
                os.killpg(pid, signal.SIGTERM)
            except OSError:
                pass
        end = time.time() + 5
        for line in open(pids):
            pid = int(line.split()[0])
            while time.time() < end:
                try:
                    os.killpg(pid, 0)
                except OSError:
                    break
                time.sleep(0.05)
            else:
                try:
                    os.killpg(pid, signal.SIGKILL)
                except OSError:
                    pass
        os.remove(pids)
    env = os.path.join(directory, "servers.env")
    if os.path.exists(env):
        os.remove(env)
    served = os.path.join(directory, "served")
    if os.path.exists(served):
        shutil.rmtree(open(served).read(), ignore_errors=True)
        os.remove(served)


if __name__ == "__main__":
    command = sys.argv[1] if len(sys.argv) > 1 else ""
    if command == "start":
        start(sys.argv[2], "--real" in sys.argv[3:])
    elif command == "stop":
        stop(sys.argv[2])
    elif command == "serve":
        serve(sys.argv[2], int(sys.argv[3]))
    elif command == "titles":
        titles(sys.argv[2], int(sys.argv[3]))
    else:
        sys.exit(__doc__)
