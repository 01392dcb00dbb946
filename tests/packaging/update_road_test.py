"""The Windows self-update under Wine: the updater's own code (velto_update_road.exe) reads a manifest
from a loopback server, downloads the release package made and signed by scripts/package-windows.sh,
checks it and starts the installer, here a recording stand-in for msiexec.exe.

    python3 tests/packaging/update_road_test.py PATH/TO/velto_update_road.exe
"""
import base64
import http.server
import json
import os
import re
import shutil
import ssl
import subprocess
import sys
import tempfile
import threading
import unittest
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
from wine_prefix import ROOT, WinePrefix, cross_compile, wait_for  # noqa: E402

ROAD = None  # set from the command line
VERSION = re.search(r'\.version = "([^"]+)"', (ROOT / "src/config/app_config.cpp").read_text()).group(1)
OLDER = "0.0.1"  # the running program's version in these tests: every release above is newer


class Server:
    """Serves fixed bodies by path, over http or, with a certificate, https."""

    def __init__(self, certificate=None):
        self.bodies = {}
        bodies = self.bodies

        class Handler(http.server.BaseHTTPRequestHandler):
            def do_GET(self):
                body = bodies.get(self.path)
                self.send_response(200 if body is not None else 404)
                self.send_header("Content-Length", str(len(body or b"")))
                self.end_headers()
                self.wfile.write(body or b"")

            def log_message(self, *arguments):
                pass

        self.httpd = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        scheme = "http"
        if certificate:
            context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
            context.load_cert_chain(*certificate)
            self.httpd.socket = context.wrap_socket(self.httpd.socket, server_side=True)
            scheme = "https"
        self.base = f"{scheme}://127.0.0.1:{self.httpd.server_address[1]}"
        threading.Thread(target=self.httpd.serve_forever, daemon=True).start()

    def close(self):
        self.httpd.shutdown()
        self.httpd.server_close()


def make_keys(folder):
    folder.mkdir(parents=True)
    subprocess.run(["minisign", "-G", "-W", "-p", str(folder / "key.pub"), "-s", str(folder / "key.sec")], check=True,
                   stdout=subprocess.DEVNULL)
    return folder / "key.sec", base64.b64encode((folder / "key.pub").read_bytes()).decode()


def sign(package, secret, comment):
    signature = Path(str(package) + "." + re.sub(r"[^a-z0-9.]+", "-", comment) + "." + secret.parent.name + ".minisig")
    subprocess.run(["minisign", "-S", "-s", str(secret), "-m", str(package), "-x", str(signature), "-t", comment],
                   check=True, stdout=subprocess.DEVNULL)
    return signature.read_text()


class UpdateRoadTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.work = Path(tempfile.mkdtemp(prefix="velto-update-road-"))
        cls.secret, cls.public_key = make_keys(cls.work / "trusted")
        cls.other_secret, _ = make_keys(cls.work / "other")
        # The release as a release is made: the script builds, signs and prints its manifest entry.
        build = cls.work / "build-windows"
        build.mkdir()
        cross_compile(Path(__file__).parent / "installed_program_stand_in.cpp", build / "velto.exe")
        cls.server = Server()
        cls.package_url = f"{cls.server.base}/velto-{VERSION}-windows-x86_64.msi"
        entry = subprocess.run(["bash", str(ROOT / "scripts/package-windows.sh"), "--build-dir", str(build),
                                "--key", str(cls.secret), "--url", cls.package_url],
                               check=True, stdout=subprocess.PIPE, text=True).stdout
        cls.entry = json.loads("{" + entry + "}")["windows-x86_64"]
        cls.package = build / "package" / f"velto-{VERSION}-windows-x86_64.msi"
        cls.installer = cross_compile(Path(__file__).parent / "recording_installer.cpp", cls.work / "msiexec.exe")
        cls.prefix = WinePrefix()

    @classmethod
    def tearDownClass(cls):
        cls.prefix.close()
        cls.server.close()
        shutil.rmtree(cls.work, ignore_errors=True)

    def road(self, endpoint, case):
        """Runs the updater once; returns (exit status, its output, the record path, the download folder)."""
        folder = self.work / case
        folder.mkdir()
        record = folder / "record"
        downloads = folder / "downloads"
        status, output = self.prefix.wine(
            ROAD, "--endpoint", endpoint, "--key", self.public_key, "--version", OLDER,
            "--download-dir", self.prefix.windows_path(downloads), "--installer", self.prefix.windows_path(self.installer),
            extra_env={"VELTO_INSTALLER_RECORD": self.prefix.windows_path(record)})
        return status, output, record, downloads

    def offer(self, name, package_bytes, signature):
        """Puts a manifest offering one package on the server; returns the manifest's address."""
        self.server.bodies[f"/{name}.msi"] = package_bytes
        self.server.bodies[f"/{name}.json"] = json.dumps({
            "version": VERSION, "notes": "", "packages": {
                "windows-x86_64": {"url": f"{self.server.base}/{name}.msi", "signature": signature}}}).encode()
        return f"{self.server.base}/{name}.json"

    def test_a_verified_release_starts_the_installer_passive_as_an_update_and_the_program_ends(self):
        self.server.bodies[f"/velto-{VERSION}-windows-x86_64.msi"] = self.package.read_bytes()
        self.server.bodies["/latest.json"] = json.dumps(
            {"version": VERSION, "notes": "", "packages": {"windows-x86_64": self.entry}}).encode()
        status, output, record, downloads = self.road(f"{self.server.base}/latest.json", "verified")
        self.assertEqual(status, 0, output)
        wait_for(record.exists, "the installer's record")
        arguments = record.read_text(encoding="utf-8").splitlines()
        self.assertEqual(arguments[0], "/i")
        self.assertEqual(arguments[2:], ["/passive", "VELTO_UPDATE=1", "VELTO_RESTART=1"])
        self.assertTrue(arguments[1].lower().startswith(self.prefix.windows_path(downloads).lower() + "\\"), arguments[1])
        self.assertTrue(arguments[1].endswith(".msi"), arguments[1])
        self.assertEqual(Path(str(record) + ".package").read_bytes(), self.package.read_bytes(),
                         "the installer was not given the downloaded package")

    def test_a_package_that_fails_a_check_never_starts_the_installer(self):
        package = self.package.read_bytes()
        tampered = package[:-1] + bytes([package[-1] ^ 1])
        cases = [
            ("bad-signature", tampered, self.entry["signature"], "its signature does not match the package"),
            ("other-key", package, sign(self.package, self.other_secret, f"velto {VERSION} windows-x86_64"),
             "not with the update key"),
            # A genuine older release offered as this version.
            ("older-signed", package, sign(self.package, self.secret, f"velto {OLDER} windows-x86_64"),
             f'its signature is for "velto {OLDER} windows-x86_64"'),
        ]
        for name, body, signature, reason in cases:
            with self.subTest(name):
                status, output, record, downloads = self.road(self.offer(name, body, signature), name)
                self.assertEqual(status, 2, output)
                self.assertIn("Update package rejected", output)
                self.assertIn(reason, output)
                self.assertFalse(record.exists(), "the installer was started")
                self.assertEqual(list(downloads.iterdir()) if downloads.exists() else [], [],
                                 "the refused package was left behind")

    def test_a_server_the_windows_trust_store_does_not_know_is_refused(self):
        certificate = (self.work / "cert.pem", self.work / "key.pem")
        subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2", "-subj", "/CN=127.0.0.1",
                        "-addext", "subjectAltName=IP:127.0.0.1", "-keyout", str(certificate[1]), "-out",
                        str(certificate[0])], check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        server = Server(certificate)
        try:
            server.bodies["/latest.json"] = json.dumps(
                {"version": VERSION, "packages": {"windows-x86_64": self.entry}}).encode()
            status, output, record, _ = self.road(f"{server.base}/latest.json", "untrusted-server")
            self.assertEqual(status, 2, output)
            self.assertIn("secure connection refused", output)
            self.assertFalse(record.exists(), "the installer was started")
        finally:
            server.close()


if __name__ == "__main__":
    if len(sys.argv) < 2 or not Path(sys.argv[1]).is_file():
        sys.exit("usage: update_road_test.py PATH/TO/velto_update_road.exe")
    ROAD = str(Path(sys.argv.pop(1)).resolve())
    unittest.main()
