"""A private Wine prefix for the Windows package tests, and small helpers around it.

Every Wine program runs with its output sent to files: Wine's own services keep an inherited pipe open
after the program has ended. The prefix's server is ended with `wineserver -k` on this prefix only.
"""
import glob
import os
import shutil
import subprocess
import tempfile
import time
from pathlib import Path

ROOT = Path(__file__).resolve().parents[2]
MINGW_CXX = "x86_64-w64-mingw32-g++-posix"


class WinePrefix:
    def __init__(self):
        self.folder = Path(tempfile.mkdtemp(prefix="velto-wine-"))
        self.path = self.folder / "prefix"
        self.env = dict(os.environ, WINEPREFIX=str(self.path), WINEDEBUG="-all",
                        # No browser engine or .NET runtime is wanted, so Wine asks for neither.
                        WINEDLLOVERRIDES="mscoree,mshtml=")
        try:
            self.run(["wineboot", "-i"], check=True)
            # One server for the whole run keeps each later start fast.
            subprocess.run(["wineserver", "-p"], env=self.env)  # already running after wineboot: fine
        except BaseException:
            self.close()
            raise

    def close(self):
        subprocess.run(["wineserver", "-k"], env=self.env)
        shutil.rmtree(self.folder, ignore_errors=True)

    def run(self, command, check=False, timeout=300, extra_env=None):
        """Runs a command in the prefix; returns (exit status, standard output + error text)."""
        log = tempfile.NamedTemporaryFile(dir=self.folder, delete=False)
        with log:
            status = subprocess.run(command, env=dict(self.env, **(extra_env or {})), stdout=log,
                                    stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL, timeout=timeout).returncode
        text = Path(log.name).read_text(errors="replace")
        os.unlink(log.name)
        if check and status != 0:
            raise AssertionError(f"{command} ended with {status}:\n{text}")
        return status, text

    def wine(self, *arguments, **options):
        return self.run(["wine", *arguments], **options)

    def user_folder(self):
        """The prefix's profile folder of the user Wine runs as."""
        found = [p for p in glob.glob(str(self.path / "drive_c/users/*/AppData")) if "/Public/" not in p]
        assert len(found) == 1, found
        return Path(found[0]).parent

    def windows_path(self, path):
        """A Linux path as a Windows program in this prefix names it (drive Z: is the root)."""
        return "Z:" + str(Path(path).resolve()).replace("/", "\\")

    def registry(self, key):
        """The values under a registry key and its subkeys, as `reg query /s` lists them."""
        status, text = self.wine("reg", "query", key, "/s")
        return text if status == 0 else ""


def cross_compile(source, output, *flags):
    """Builds a small Windows test program with the project's cross compiler."""
    subprocess.run([MINGW_CXX, "-std=c++20", "-O1", "-static", "-municode", *flags, str(source), "-o", str(output)],
                   check=True)
    return Path(output)


def wait_for(condition, what, timeout=120):
    """Waits until condition() holds; a loaded machine only makes it slower."""
    deadline = time.monotonic() + timeout
    while not condition():
        if time.monotonic() > deadline:
            raise AssertionError(f"gave up waiting for {what}")
        time.sleep(0.1)
