# Debian's Chromium showing one focused text area, read back through its DevTools port. Speaks
# as the GTK and Qt clients do: prints "READY <window> <pid>" once the text area has the
# keyboard focus; on F12 it prints "TEXT <the text typed since the last report, as UTF-8 hex>"
# and starts over.
import base64
import json
import os
import shutil
import signal
import socket
import struct
import subprocess
import sys
import tempfile
import time
import urllib.parse
import urllib.request

PAGE = """<!doctype html><meta charset="utf-8"><title>Korvane Chromium client</title>
<style>textarea{width:95vw;height:90vh}</style><textarea id="t" autofocus></textarea>
<script>
const area = document.getElementById("t");
const reports = [];
let waiting = null;
area.addEventListener("keydown", (event) => {
  if (event.key === "F12") {
    event.preventDefault();
    reports.push(area.value);
    area.value = "";
    if (waiting) { const w = waiting; waiting = null; w(reports.shift()); }
  } else if (event.key === "Tab") {
    // A tab is text here, as in the other clients, not a move of the focus.
    event.preventDefault();
    area.setRangeText("\\t", area.selectionStart, area.selectionEnd, "end");
  }
});
function nextReport() {
  return reports.length ? Promise.resolve(reports.shift()) : new Promise((r) => { waiting = r; });
}
</script>"""

profile = tempfile.mkdtemp(prefix="korvane-chromium-")
browser = subprocess.Popen(
    ["chromium", "--no-sandbox", "--ozone-platform=x11", "--user-data-dir=" + profile, "--no-first-run",
     "--no-default-browser-check", "--disable-gpu", "--disable-extensions", "--disable-background-networking",
     "--disable-component-update", "--disable-sync", "--password-store=basic", "--remote-debugging-port=0",
     "--app=data:text/html;charset=utf-8," + urllib.parse.quote(PAGE)],
    stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def stop(*_):
    browser.terminate()
    try:
        browser.wait(10)
    except subprocess.TimeoutExpired:
        browser.kill()
    shutil.rmtree(profile, ignore_errors=True)
    sys.exit(0)


signal.signal(signal.SIGTERM, stop)
signal.signal(signal.SIGINT, stop)


def wait_for(what, limit_s=60):
    end = time.monotonic() + limit_s
    while time.monotonic() < end:
        value = what()
        if value:
            return value
        time.sleep(0.05)
    print("chromium client: gave up waiting", file=sys.stderr, flush=True)
    stop()


def port():
    try:
        with open(os.path.join(profile, "DevToolsActivePort")) as file:
            return int(file.readline())
    except (OSError, ValueError):
        return None


devtools_port = wait_for(port)


def page_socket_url():
    try:
        with urllib.request.urlopen("http://127.0.0.1:%d/json" % devtools_port, timeout=5) as answer:
            for target in json.load(answer):
                if target.get("type") == "page":
                    return target["webSocketDebuggerUrl"]
    except OSError:
        return None


# A small WebSocket client: the handshake, masked text frames out, frames in.
url = urllib.parse.urlparse(wait_for(page_socket_url))
sock = socket.create_connection((url.hostname, url.port))
key = base64.b64encode(os.urandom(16)).decode()
sock.sendall(("GET %s HTTP/1.1\r\nHost: %s:%d\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
              "Sec-WebSocket-Key: %s\r\nSec-WebSocket-Version: 13\r\n\r\n" % (url.path, url.hostname, url.port, key)).encode())
stream = sock.makefile("rb")
while stream.readline() not in (b"\r\n", b""):
    pass


def send(message):
    data = json.dumps(message).encode()
    mask = os.urandom(4)
    header = bytes([0x81])
    if len(data) < 126:
        header += bytes([0x80 | len(data)])
    elif len(data) < 65536:
        header += bytes([0x80 | 126]) + struct.pack(">H", len(data))
    else:
        header += bytes([0x80 | 127]) + struct.pack(">Q", len(data))
    sock.sendall(header + mask + bytes(b ^ mask[i % 4] for i, b in enumerate(data)))


def receive():
    payload = b""
    while True:
        first, second = stream.read(2)
        length = second & 0x7F
        if length == 126:
            length = struct.unpack(">H", stream.read(2))[0]
        elif length == 127:
            length = struct.unpack(">Q", stream.read(8))[0]
        payload += stream.read(length)
        if first & 0x80:
            return json.loads(payload)


next_id = 0


def evaluate(expression):
    global next_id
    next_id += 1
    send({"id": next_id, "method": "Runtime.evaluate",
          "params": {"expression": expression, "awaitPromise": True, "returnByValue": True}})
    while True:
        message = receive()
        if message.get("id") == next_id:
            return message.get("result", {}).get("result", {}).get("value")


# The window manager gives the new window the focus; the text area has it once the page has it.
wait_for(lambda: evaluate("typeof nextReport === 'function' && document.hasFocus() && "
                          "document.activeElement === area"))
print("READY 0 %d" % browser.pid, flush=True)
while True:
    text = evaluate("nextReport()")
    print("TEXT " + ((text or "").encode().hex() or "-"), flush=True)
