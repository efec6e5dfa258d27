"""A web page in a local browser can neither read the API nor drive the
desktop through it; loopback listeners refuse other hosts (DNS
rebinding); loopback origins get CORS answers."""

import http.server
import json
import os
import queue
import signal
import subprocess
import threading
import unittest

from api_support import DesktopDaemonTest, curl
from kiv.api.driver.v1 import input_pb2

CHROMIUM = "/usr/bin/chromium"
PAGE = """<!doctype html><html><body><pre id="out">pending</pre><script>
const target = "http://127.0.0.1:%(port)d";
const click = new Uint8Array([%(click)s]);
const results = {};
const show = () => { document.getElementById("out").textContent = JSON.stringify(results); };
async function run() {
  try {
    const r = await fetch(target + "/health");
    results.health = await r.text();
  } catch (e) { results.health = "refused"; }
  try {
    const r = await fetch(target + "/apis/kiv/daemon/v1/devices");
    results.devices = await r.text();
  } catch (e) { results.devices = "refused"; }
  try {
    await fetch(target + "/apis/kiv/runtime/v1/invoke/kiv.api.driver.v1.InputService/ClickScreenPoint",
                {method: "POST", mode: "no-cors", body: click});
    results.invoke = "sent";
  } catch (e) { results.invoke = "refused"; }
  try {
    const r = await fetch(target + "/apis/kiv/runtime/v1/invoke/kiv.api.driver.v1.InputService/ClickScreenPoint",
                          {method: "POST", body: click});
    results.invokeRead = r.status;
  } catch (e) { results.invokeRead = "refused"; }
  results.websocket = await new Promise((resolve) => {
    const ws = new WebSocket("ws://127.0.0.1:%(port)d/apis/kiv/runtime/v1/invoke");
    ws.onopen = () => { ws.send(click); resolve("opened"); };
    ws.onerror = () => resolve("failed");
  });
  show();
  await fetch("/report", {method: "POST", body: JSON.stringify(results)});
}
run();
</script></body></html>"""


def page_server(page, reports):
    """A handler serving `page` at /page.html and putting each body posted
    to /report on `reports`."""

    class Handler(http.server.BaseHTTPRequestHandler):
        def do_GET(self):
            if self.path != "/page.html":
                self.send_error(404)
                return
            self.send_response(200)
            self.send_header("content-type", "text/html")
            self.send_header("content-length", str(len(page)))
            self.end_headers()
            self.wfile.write(page)

        def do_POST(self):
            body = self.rfile.read(int(self.headers.get("content-length", "0")))
            self.send_response(204)
            self.end_headers()
            reports.put(body)

        def log_message(self, *args):
            pass

    return Handler


class BrowserTest(DesktopDaemonTest):
    desktop_options = {"window_manager": False, "compositor": False}

    def setUp(self):
        super().setUp()
        request = input_pb2.ClickScreenPointRequest(point={"x": 300, "y": 300}, options={})
        page = (PAGE % {"port": self.d.port, "click": ",".join(str(b) for b in request.SerializeToString())}).encode()
        self.reports = queue.Queue()
        self.web = http.server.ThreadingHTTPServer(("127.0.0.1", 0), page_server(page, self.reports))
        self.web_port = self.web.server_address[1]
        threading.Thread(target=self.web.serve_forever, daemon=True).start()
        self.addCleanup(self.web.server_close)
        self.addCleanup(self.web.shutdown)

    def dump(self, url):
        profile = self.sandbox.path("profile-%d" % len(os.listdir(self.sandbox.root)))
        completed = subprocess.run(
            [CHROMIUM, "--headless", "--no-sandbox", "--disable-gpu", "--user-data-dir=" + profile,
             "--host-resolver-rules=MAP evil.test 127.0.0.1, MAP rebind.test 127.0.0.1",
             "--virtual-time-budget=10000", "--dump-dom", url],
            env=self.sandbox.env, capture_output=True, text=True, timeout=120)
        return completed.stdout

    def results(self, origin_host):
        """What the page at `origin_host` could do, as it reports it once done."""
        profile = self.sandbox.path("profile-%d" % len(os.listdir(self.sandbox.root)))
        browser = subprocess.Popen(
            [CHROMIUM, "--headless", "--no-sandbox", "--disable-gpu", "--user-data-dir=" + profile,
             "--host-resolver-rules=MAP evil.test 127.0.0.1", "http://%s:%d/page.html" % (origin_host, self.web_port)],
            env=self.sandbox.env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, start_new_session=True)
        try:
            return json.loads(self.reports.get(timeout=120))
        finally:
            os.killpg(browser.pid, signal.SIGKILL)
            browser.wait()

    def mouse(self):
        return subprocess.run(["xdotool", "getmouselocation"], env=self.sandbox.env, capture_output=True, text=True).stdout

    def test_a_foreign_page_reads_nothing_and_drives_nothing(self):
        subprocess.run(["xdotool", "mousemove", "10", "10"], env=self.sandbox.env, check=True)
        results = self.results("evil.test")
        self.assertEqual(results["health"], "refused")
        self.assertEqual(results["devices"], "refused")
        self.assertEqual(results["invokeRead"], "refused")
        self.assertEqual(results["websocket"], "failed")
        self.assertIn("x:10 y:10", self.mouse())
        self.assertEqual(curl([self.d.url("/apis/kiv/runtime/v1/runners")])[2], b'{"runners":[]}')

    def test_a_loopback_page_reads_the_api_but_not_the_raw_invoke_endpoint(self):
        results = self.results("127.0.0.1")
        self.assertEqual(results["health"], '{"status":1}')
        self.assertEqual(results["invokeRead"], "refused")

    def test_a_rebound_host_is_refused(self):
        dom = self.dump("http://rebind.test:%d/health" % self.d.port)
        self.assertIn("request host is not allowed on a loopback listener", dom)
        self.assertNotIn('{"status":1}', dom)

    def test_preflights_and_hosts_with_curl(self):
        preflight = ["-X", "OPTIONS", "-H", "Access-Control-Request-Method: POST", "-H",
                     "Access-Control-Request-Headers: content-type"]
        status, headers, _ = curl(preflight + ["-H", "Origin: http://evil.example", self.d.url("/apis")])
        self.assertEqual(status, 403)
        self.assertNotIn("access-control-allow-origin", headers)
        status, headers, _ = curl(preflight + ["-H", "Origin: http://localhost:5000", self.d.url("/apis")])
        self.assertEqual(status, 204)
        self.assertEqual(headers["access-control-allow-origin"], ["http://localhost:5000"])
        self.assertEqual(headers["vary"], ["Origin"])
        self.assertEqual(headers["access-control-allow-headers"], ["content-type"])
        self.assertEqual(headers["access-control-max-age"], ["600"])
        self.assertNotIn("access-control-allow-credentials", headers)
        status, headers, _ = curl(["-H", "Origin: http://localhost:5000", self.d.url("/health")])
        self.assertEqual(status, 200)
        self.assertEqual(headers["access-control-allow-origin"], ["http://localhost:5000"])
        self.assertEqual(headers["access-control-expose-headers"], ["*"])
        self.assertEqual(curl(["-H", "Host: rebind.test", self.d.url("/health")])[0], 403)
        bearer = self.bearer()
        self.assertEqual(curl(["-H", "Host: rebind.test", bearer.url("/health")])[0], 200)


if __name__ == "__main__":
    unittest.main()
