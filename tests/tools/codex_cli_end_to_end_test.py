"""Codex CLI connected end to end through velto-invoke, as the page drives it, against the fake service.

The browser login really runs: the tool listens on the loopback interface and starts the browser
opener (a recording fake); this test plays the browser, reads the address the fake was given and calls
the tool's callback on 127.0.0.1. Then the key is issued, Codex CLI is detected, configured, smoke-
tested and restored.

VELTO_E2E_PLATFORM picks the build: "linux" runs build/velto-invoke; "wine" runs
build-windows/velto-invoke.exe in a private Wine prefix, with the cross-built fakes as where.exe and the
browser opener rundll32.exe first on the search path. The fake service is the Linux build's
velto_fake_service in both cases (a Wine program reaches it on 127.0.0.1 like any other).
"""
import json
import os
import shutil
import subprocess
import sys
import tempfile
import time
import unittest
import urllib.parse
import urllib.request
from pathlib import Path

ROOT = Path(__file__).resolve().parents[2]
sys.path.insert(0, str(ROOT / "tests/packaging"))
from wine_prefix import WinePrefix, wait_for  # noqa: E402

PLATFORM = os.environ.get("VELTO_E2E_PLATFORM", "linux")
LINUX_BUILD = Path(os.environ.get("VELTO_BUILD_DIR", ROOT / "build"))
WINDOWS_BUILD = Path(os.environ.get("VELTO_WINDOWS_BUILD_DIR", ROOT / "build-windows"))
MODEL = "gpt-5.5"
ISSUED_KEY = "sk-velto-issued-e2e-0123456789"
SCENARIO = {"routes": [
    {"method": "POST", "path": "/api/cli-auth/exchange",
     "reply": {"json": {"apiKey": "sk-velto-exchanged-e2e-0123", "token": "sess-e2e", "userId": "u-e2e",
                        "username": "e2e 用户"}}},
    {"method": "POST", "path": "/admin/api-keys/issue",
     "reply": {"json": {"apiKey": ISSUED_KEY, "userId": "u-e2e", "keyId": "k-e2e"}}},
    {"method": "POST", "path": "/v1/responses",
     "reply": {"chunks": [{"data": "event: response.output_text.delta\n"},
                          {"data": "data: {\"type\":\"response.output_text.delta\",\"delta\":\"Hi\"}\n\n",
                           "delayMs": 50}]}},
]}


class FakeService:
    """The Linux build's fake routing service on a free loopback port, with its request log."""

    def __init__(self, folder):
        scenario = folder / "service-scenario.json"
        scenario.write_text(json.dumps(SCENARIO))
        self.log = open(folder / "service.log", "w+")
        self.process = subprocess.Popen([str(LINUX_BUILD / "velto_fake_service"), "--scenario", str(scenario)],
                                        stdout=self.log, stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL)
        wait_for(lambda: self.lines(), "the fake service's banner", timeout=30)
        self.origin = self.lines()[0].removeprefix("listening on ")

    def lines(self):
        self.log.seek(0)
        return [line for line in self.log.read().splitlines() if line]

    def requests(self):
        return [json.loads(line) for line in self.lines()[1:]]

    def close(self):
        self.process.terminate()
        self.process.wait(timeout=30)
        self.log.close()


class LinuxTool:
    """build/velto-invoke with a home and search path of its own."""
    browser = "xdg-open"

    def __init__(self, folder):
        self.folder = folder
        self.home = folder / "home"
        self.bin = folder / "bin"
        self.home.mkdir()
        self.bin.mkdir()
        for name in ("where.exe", self.browser):
            (self.bin / name).symlink_to(LINUX_BUILD / "tests/tools/velto_fake_program")

    def path_text(self, path):
        return str(path)

    def add_program_file(self, name):
        (self.bin / name).write_text("")
        (self.bin / name).chmod(0o755)

    def start(self, name, args, output):
        env = {"HOME": str(self.home), "PATH": f"{self.bin}:/usr/bin:/bin",
               "VELTO_FAKE_SCENARIO": str(self.folder / "programs.json")}
        return subprocess.Popen([str(LINUX_BUILD / "velto-invoke"), name, json.dumps(args)], env=env,
                                stdout=output, stderr=output, stdin=subprocess.DEVNULL)

    def close(self):
        pass


class WineTool:
    """build-windows/velto-invoke.exe in a private Wine prefix, the fakes first on its search path."""
    browser = "rundll32.exe"

    def __init__(self, folder):
        self.folder = folder
        self.prefix = WinePrefix()
        self.home = self.prefix.user_folder()  # Wine sets USERPROFILE itself
        self.bin = folder / "bin"
        self.bin.mkdir()
        fake = WINDOWS_BUILD / "tests/tools/velto_fake_program.exe"
        for name in ("where.exe", self.browser):
            shutil.copy(fake, self.bin / name)

    def path_text(self, path):
        return self.prefix.windows_path(path)

    def add_program_file(self, name):
        (self.bin / name).write_text("@echo off\r\n")

    def start(self, name, args, output):
        env = dict(self.prefix.env, WINEPATH=self.path_text(self.bin),
                   VELTO_FAKE_SCENARIO=self.path_text(self.folder / "programs.json"))
        return subprocess.Popen(["wine", str(WINDOWS_BUILD / "velto-invoke.exe"), name, json.dumps(args)], env=env,
                                stdout=output, stderr=output, stdin=subprocess.DEVNULL)

    def close(self):
        self.prefix.close()


class CodexCliEndToEndTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.folder = Path(tempfile.mkdtemp(prefix="velto-e2e-"))
        cls.service = FakeService(cls.folder)
        cls.tool = (WineTool if PLATFORM == "wine" else LinuxTool)(cls.folder)
        cls.started = []
        cls.calls_log = cls.folder / "calls.jsonl"
        (cls.folder / "programs.json").write_text(json.dumps(
            {"log": cls.tool.path_text(cls.calls_log), "wsl_home": cls.tool.path_text(cls.folder), "programs": {}}))

    @classmethod
    def tearDownClass(cls):
        for process in cls.started:  # a tool run that a failure left waiting ends with the test
            if process.poll() is None:
                process.kill()
                process.wait()
        cls.tool.close()
        cls.service.close()
        shutil.rmtree(cls.folder, ignore_errors=True)

    def start(self, name, args):
        output = tempfile.NamedTemporaryFile(dir=self.folder, delete=False)
        process = self.tool.start(name, args, output)
        self.started.append(process)
        return process, Path(output.name)

    def finish(self, started, timeout=240):
        process, output = started
        status = process.wait(timeout=timeout)
        text = output.read_text(errors="replace")
        self.assertEqual(status, 0, text)
        # Wine may add its own lines; the answer is the last one.
        return json.loads(text.strip().splitlines()[-1])

    def invoke(self, name, args):
        return self.finish(self.start(name, args))

    def browser_calls(self):
        if not self.calls_log.exists():
            return []
        calls = [json.loads(line) for line in self.calls_log.read_text(errors="replace").splitlines() if line]
        return [call for call in calls if call["program"] == self.tool.browser]

    def play_the_browser(self):
        """Waits for the opener's start, then sends the site's preflight and callback to the tool."""
        wait_for(self.browser_calls, "the browser opener's start", timeout=120)
        call = self.browser_calls()[0]
        if self.tool.browser == "rundll32.exe":
            self.assertEqual(call["args"][0], "url.dll,FileProtocolHandler")
        address = urllib.parse.urlsplit(call["args"][-1])
        self.assertEqual(f"{address.scheme}://{address.netloc}", self.service.origin)
        self.assertEqual(address.path, "/oauth/authorize")
        query = dict(urllib.parse.parse_qsl(address.query))
        redirect = urllib.parse.urlsplit(query["redirect_uri"])
        self.assertEqual((redirect.hostname, redirect.path), ("127.0.0.1", "/callback"))
        preflight = urllib.request.Request(query["redirect_uri"], method="OPTIONS")
        with urllib.request.urlopen(preflight, timeout=30) as reply:
            self.assertEqual(reply.status, 204)
        callback = query["redirect_uri"] + "?" + urllib.parse.urlencode({"code": "c-e2e", "state": query["state"]})
        with urllib.request.urlopen(callback, timeout=30) as reply:
            self.assertEqual(reply.status, 200)
            self.assertIn("You can close this window.", reply.read().decode())
        return query

    def test_codex_cli_is_connected_checked_and_restored(self):
        site = self.service.origin
        codex = {"agentId": "codex-cli"}

        login = self.start("login_with_velto_router", {"siteUrl": site, "timeoutMs": 120000})
        query = self.play_the_browser()
        account = self.finish(login)
        self.assertEqual(account["apiKey"], ISSUED_KEY)
        self.assertEqual(account["authToken"], "sess-e2e")
        exchange = [r for r in self.service.requests() if r["path"] == "/api/cli-auth/exchange"]
        self.assertEqual(len(exchange), 1)
        self.assertEqual(json.loads(exchange[0]["body"])["state"], query["state"])

        # Found on the search path as the real where.exe would find it.
        self.tool.add_program_file("codex.cmd" if self.tool.browser == "rundll32.exe" else "codex")
        before = self.invoke("detect_agent", codex)
        config = self.tool.home / ".codex" / "config.toml"
        self.assertTrue(before["cliInstalled"], before)
        self.assertFalse(before["configExists"])

        installed = self.invoke("install_codex_config", {"options": {
            "agentId": "codex-cli", "target": "native", "siteUrl": site, "apiKey": account["apiKey"],
            "model": MODEL}})
        self.assertEqual(Path(installed["configPath"].replace("\\", "/")).name, "config.toml")
        if PLATFORM == "wine":
            self.assertTrue(installed["configPath"].startswith("C:\\users\\"), installed)  # the Windows profile
        text = config.read_text()
        self.assertIn(f'experimental_bearer_token = "{ISSUED_KEY}"', text)
        self.assertIn(site, text)
        self.assertEqual(json.loads((config.parent / "auth.json").read_text()), {"OPENAI_API_KEY": ISSUED_KEY})

        after = self.invoke("detect_agent", codex)
        self.assertTrue(after["configExists"], after)

        smoke = self.invoke("smoke_test", {"options": {"apiBaseUrl": site + "/v1", "apiKey": ISSUED_KEY,
                                                       "model": MODEL}})
        self.assertEqual(smoke["ok"], True, smoke)
        sent = [r for r in self.service.requests() if r["path"] == "/v1/responses"]
        self.assertEqual(len(sent), 1)
        self.assertEqual(sent[0]["headers"]["authorization"], "<redacted>")

        restored = self.invoke("restore_agent_config", {"agentId": "codex-cli", "target": "native"})
        self.assertEqual(restored["restored"], True)
        self.assertNotIn(ISSUED_KEY, config.read_text() if config.exists() else "")
        self.assertFalse((config.parent / "auth.json").exists())


if __name__ == "__main__":
    unittest.main()
