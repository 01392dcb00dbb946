"""The Windows installer made by scripts/package-windows.sh, installed for real in a private Wine prefix.

Two releases are made the way a release is made, from a copy of the tree whose configuration and CMake
project carry the release's version; each holds a stand-in for velto.exe that logs its build and path
when started (the real window needs the WebView2 runtime, which Wine does not have). The newer one
also has the WebView2 loader beside its program, as the window's build puts it there.
"""
import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
from wine_prefix import ROOT, WinePrefix, cross_compile, wait_for  # noqa: E402

OLD, NEW = "0.1.3", "0.2.0"
IDENTIFIER = re.search(r'\.identifier = "([^"]+)"', (ROOT / "src/config/app_config.cpp").read_text()).group(1)
RELEASE_FILES = ["CMakeLists.txt", "src/config/app_config.cpp", "src/config/hosts.hpp", "src/config/icon.hpp",
                 "tools/make_icons.cpp", "scripts/package-windows.sh", "packaging/windows/velto.wxs"]
UNINSTALL_KEYS = [r"HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall",
                  # Wine files a per-user package's entry under the machine's key; Windows does not.
                  r"HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall"]


def release_tree(work, name, config_version, project_version):
    """A copy of what a release is made from, its configuration and CMake project at those versions."""
    tree = work / name
    for file in RELEASE_FILES:
        (tree / file).parent.mkdir(parents=True, exist_ok=True)
        shutil.copy(ROOT / file, tree / file)
    current = re.search(r'\.version = "([^"]+)"', (ROOT / "src/config/app_config.cpp").read_text()).group(1)
    for file, pattern, version in [("src/config/app_config.cpp", f'.version = "{current}"', config_version),
                                   ("CMakeLists.txt", f"project(velto VERSION {current}", project_version)]:
        text = (tree / file).read_text()
        assert pattern in text, (file, pattern)
        (tree / file).write_text(text.replace(pattern, pattern.replace(current, version)))
    return tree


def make_release(work, version, with_loader):
    """The tree at `version`, its stand-in program and its package; returns the package's path."""
    tree = release_tree(work, f"tree-{version}", version, version)
    build = tree / "build-windows"
    build.mkdir()
    cross_compile(Path(__file__).parent / "installed_program_stand_in.cpp", build / "velto.exe",
                  f'-DSTAND_IN_TAG="{version}"')
    if with_loader:
        (build / "WebView2Loader.dll").write_bytes(f"loader of {version}".encode())
    subprocess.run(["bash", str(tree / "scripts/package-windows.sh")], check=True, stdout=subprocess.DEVNULL)
    package = build / "package" / f"velto-{version}-windows-x86_64.msi"
    assert package.is_file(), package
    return package


class WindowsInstallerTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.work = Path(tempfile.mkdtemp(prefix="velto-installer-"))
        cls.packages = {OLD: make_release(cls.work, OLD, with_loader=False), NEW: make_release(cls.work, NEW, with_loader=True)}
        cls.prefix = WinePrefix()
        profile = cls.prefix.user_folder()
        cls.program_dir = profile / "AppData/Local/Programs/Velto"
        cls.shortcut = profile / "AppData/Roaming/Microsoft/Windows/Start Menu/Programs/Velto.lnk"
        cls.data_dir = profile / "AppData/Roaming" / IDENTIFIER
        cls.started_log = cls.work / "started.log"

    @classmethod
    def tearDownClass(cls):
        cls.prefix.close()
        if "VELTO_KEEP_TEST_FILES" not in os.environ:
            shutil.rmtree(cls.work, ignore_errors=True)

    def msiexec(self, *arguments):
        log = self.work / "msiexec.log"
        log.unlink(missing_ok=True)
        status, output = self.wine("msiexec", *arguments, "/l*v", self.wine_path(log))
        return status, (log.read_bytes().decode("utf-16" if log.read_bytes()[:2] == b"\xff\xfe" else "utf-8", errors="replace") if log.exists() else output)

    def wine(self, *arguments):
        return self.prefix.wine(*arguments, extra_env={"VELTO_STAND_IN_LOG": self.wine_path(self.started_log)})

    def wine_path(self, path):
        return self.prefix.windows_path(path)

    def entries(self):
        """The installed-programs entries named Velto: {key: {value name: data}}."""
        found = {}
        for root in UNINSTALL_KEYS:
            for block in self.prefix.registry(root).split("\n\n"):
                lines = block.strip().splitlines()
                if not lines:
                    continue
                values = dict(re.match(r"\s+(\S+)\s+REG_\w+\s*(.*)", line).groups()
                              for line in lines[1:] if re.match(r"\s+\S+\s+REG_", line))
                if values.get("DisplayName") == "Velto":
                    found[lines[0]] = values
        return found

    def assert_installed(self, version):
        exe = self.program_dir / "velto.exe"
        self.assertTrue(exe.is_file(), "velto.exe is not installed")
        self.assertTrue(version.encode() in exe.read_bytes(), f"the installed velto.exe is not the one of {version}")
        loader = self.program_dir / "WebView2Loader.dll"
        if version == NEW:
            self.assertEqual(loader.read_bytes(), f"loader of {NEW}".encode(), "the WebView2 loader is not installed")
        else:
            self.assertFalse(loader.exists())
        self.assertTrue(self.shortcut.is_file(), "no Start-menu shortcut")
        link = self.shortcut.read_bytes()
        self.assertTrue(b"velto.exe" in link or "velto.exe".encode("utf-16-le") in link, "the shortcut does not start velto.exe")
        entries = self.entries()
        self.assertEqual(len(entries), 1, f"expected one installed-programs entry, found {entries}")
        entry = next(iter(entries.values()))
        self.assertEqual(entry.get("DisplayVersion"), version)
        self.assertEqual(entry.get("Publisher"), "Velto Lab")
        self.assertIn("MsiExec.exe /X", entry.get("UninstallString", ""))

    def test_a_version_the_configuration_and_the_project_disagree_on_makes_no_package(self):
        tree = release_tree(self.work, "tree-disagreeing", NEW, OLD)
        (tree / "build-windows").mkdir()
        shutil.copy(self.packages[OLD].parents[1] / "velto.exe", tree / "build-windows/velto.exe")
        run = subprocess.run(["bash", str(tree / "scripts/package-windows.sh")], capture_output=True, text=True)
        self.assertNotEqual(run.returncode, 0)
        self.assertIn(f"the configuration's version {NEW} is not the CMake project's {OLD}", run.stderr)
        self.assertFalse((tree / "build-windows/package").exists())

    def test_install_upgrade_and_uninstall(self):
        self.data_dir.mkdir(parents=True, exist_ok=True)
        (self.data_dir / "login-session.json").write_text('{"kept": true}')

        # A first install, quiet, asked to start again but not marked as an update: nothing is started.
        status, log = self.msiexec("/i", self.wine_path(self.packages[OLD]), "/qn", "VELTO_RESTART=1")
        self.assertEqual(status, 0, log)
        self.assert_installed(OLD)
        self.assertNotIn("StartProgramAgain", log, "a run not marked as an update started the program")

        # The update run: passive, marked as an update and asked to start again.
        status, log = self.msiexec("/i", self.wine_path(self.packages[NEW]), "/passive", "VELTO_UPDATE=1",
                                   "VELTO_RESTART=1")
        self.assertEqual(status, 0, log)
        self.assert_installed(NEW)
        self.assertRegex(log, r"Action start [0-9:]+: StartProgramAgain")
        wait_for(lambda: self.started_log.exists() and self.started_log.read_text().strip(), "the program's new start")
        starts = self.started_log.read_text().strip().splitlines()
        self.assertEqual(len(starts), 1, starts)
        tag, path = starts[0].split(" ", 1)
        self.assertEqual(tag, NEW, "the program started after the update is not the new build")
        self.assertTrue(path.lower().endswith(r"\appdata\local\programs\velto\velto.exe"), path)

        # An older release does not replace a newer one.
        status, log = self.msiexec("/i", self.wine_path(self.packages[OLD]), "/qn")
        self.assertNotEqual(status, 0, "the older package installed over the newer one")
        self.assert_installed(NEW)

        # The same release again leaves one program installed.
        status, log = self.msiexec("/i", self.wine_path(self.packages[NEW]), "/qn")
        self.assertEqual(status, 0, log)
        self.assert_installed(NEW)

        status, log = self.msiexec("/x", self.wine_path(self.packages[NEW]), "/qn")
        self.assertEqual(status, 0, log)
        self.assertFalse(self.program_dir.exists(), "the program folder is left behind")
        self.assertFalse(self.shortcut.exists(), "the Start-menu shortcut is left behind")
        self.assertEqual(self.entries(), {})
        self.assertEqual(self.prefix.registry(r"HKCU\Software\Velto Lab\Velto"), "")
        self.assertEqual((self.data_dir / "login-session.json").read_text(), '{"kept": true}',
                         "the uninstall touched the user's data folder")


if __name__ == "__main__":
    unittest.main()
