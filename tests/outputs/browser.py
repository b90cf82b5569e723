"""Headless Chromium driven over its DevTools protocol on a pipe (file
descriptors 3 and 4, messages of JSON ended by a NUL byte): no port is
opened, and nothing is needed beyond Python and Chromium itself.

    with Browser(chromium) as b:
        b.open(path, width, height)
        b.evaluate("document.title")
        b.pdf(8.27, 11.69)   # the bytes of the page printed on A4
"""
import base64
import json
import os
import shutil
import subprocess
import tempfile


def find_chromium():
    for name in ("chromium", "chromium-browser"):
        path = shutil.which(name)
        if path:
            return path
    return None


class Browser:
    def __init__(self, chromium, timeout=120):
        self.timeout = timeout
        self.profile = tempfile.mkdtemp(prefix="tvxchromium.")
        to_child, self.to_browser = os.pipe()
        self.from_browser, from_child = os.pipe()
        command = [chromium, "--headless", "--disable-gpu", "--disable-quic", "--no-first-run",
                   "--disable-background-networking", "--disable-component-update",
                   "--disable-sync", "--user-data-dir=" + self.profile,
                   "--remote-debugging-pipe", "about:blank"]
        if hasattr(os, "geteuid") and os.geteuid() == 0:
            command.append("--no-sandbox")  # Chromium's sandbox refuses to run as root

        def pipes():
            # Copies first: one end may already be 3 or 4.
            a, b = os.dup(to_child), os.dup(from_child)
            os.dup2(a, 3)
            os.dup2(b, 4)

        self.errors = tempfile.TemporaryFile()
        self.process = subprocess.Popen(command, stdin=subprocess.DEVNULL,
                                        stdout=subprocess.DEVNULL, stderr=self.errors,
                                        close_fds=False, preexec_fn=pipes)
        os.close(to_child)
        os.close(from_child)
        self.buffer = b""
        self.last = 0
        self.events = []
        self.session = None

    def __enter__(self):
        target = self.call("Target.createTarget", {"url": "about:blank"})["targetId"]
        self.session = self.call("Target.attachToTarget",
                                 {"targetId": target, "flatten": True})["sessionId"]
        self.call("Page.enable", session=self.session)
        self.call("Runtime.enable", session=self.session)
        return self

    def __exit__(self, *exc):
        try:
            self.call("Browser.close")
        except (RuntimeError, OSError):
            pass
        try:
            self.process.wait(30)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()
        os.close(self.to_browser)
        os.close(self.from_browser)
        shutil.rmtree(self.profile, ignore_errors=True)
        return False

    def stderr(self):
        self.errors.seek(0)
        return self.errors.read().decode(errors="replace")

    def _read(self):
        import select
        while b"\0" not in self.buffer:
            ready, _, _ = select.select([self.from_browser], [], [], self.timeout)
            if not ready:
                raise RuntimeError("Chromium did not answer within %d s" % self.timeout)
            chunk = os.read(self.from_browser, 1 << 20)
            if not chunk:
                raise RuntimeError("Chromium ended: " + self.stderr()[-2000:])
            self.buffer += chunk
        message, self.buffer = self.buffer.split(b"\0", 1)
        return json.loads(message)

    def call(self, method, params=None, session=None):
        self.last += 1
        message = {"id": self.last, "method": method, "params": params or {}}
        if session:
            message["sessionId"] = session
        os.write(self.to_browser, json.dumps(message).encode() + b"\0")
        while True:
            answer = self._read()
            if answer.get("id") == self.last:
                if "error" in answer:
                    raise RuntimeError("%s: %s" % (method, answer["error"]))
                return answer["result"]
            self.events.append(answer)

    def _page(self, method, params=None):
        return self.call(method, params, self.session)

    def wait_for(self, event):
        while True:
            for i, message in enumerate(self.events):
                if message.get("method") == event and message.get("sessionId") == self.session:
                    del self.events[:i + 1]
                    return message
            self.events.append(self._read())

    def open(self, path, width, height=900, mobile=False):
        """Loads the file in a window of that size (a phone's, with mobile)."""
        self._page("Emulation.setDeviceMetricsOverride",
                   {"width": width, "height": height, "deviceScaleFactor": 1, "mobile": mobile})
        self.events = []
        self._page("Page.navigate", {"url": "file://" + os.path.abspath(path)})
        self.wait_for("Page.loadEventFired")

    def failures(self):
        """What failed to load or went wrong in the page so far."""
        found = []
        for message in self.events:
            method = message.get("method", "")
            params = message.get("params", {})
            if method == "Runtime.exceptionThrown":
                found.append(params.get("exceptionDetails", {}).get("text", "exception"))
            elif method == "Runtime.consoleAPICalled" and params.get("type") == "error":
                found.append("console error")
        return found

    def evaluate(self, expression):
        result = self._page("Runtime.evaluate", {"expression": expression, "returnByValue": True,
                                                 "awaitPromise": True})
        if "exceptionDetails" in result:
            raise RuntimeError("script: %s" % result["exceptionDetails"])
        return result["result"].get("value")

    def pdf(self, width_inches, height_inches):
        """The page printed on paper of that size with the print dialog's
        defaults (no header or footer, no backgrounds), as PDF bytes."""
        result = self._page("Page.printToPDF", {"paperWidth": width_inches,
                                                "paperHeight": height_inches,
                                                "printBackground": False,
                                                "displayHeaderFooter": False})
        return base64.b64decode(result["data"])

    def screenshot(self):
        return base64.b64decode(self._page("Page.captureScreenshot", {"format": "png"})["data"])
