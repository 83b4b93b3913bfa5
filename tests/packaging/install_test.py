#!/usr/bin/python3
"""The install and uninstall scripts and `make install`, run as root or as an
unprivileged user with HOME in a scratch directory, in a private mount
namespace whose /etc is an overlay kept in that directory, with a recording
setuid pkexec stand-in first on PATH and the real setcap, getcap and
desktop-file-validate."""

import hashlib
import json
import os
import pwd
import shutil
import stat
import struct
import subprocess
import sys
import tempfile
import unittest

SOURCE_DIR = os.environ["RAVU_SOURCE_DIR"]
BIN_DIR = os.environ["RAVU_BIN_DIR"]
BUILD_DIR = os.environ["RAVU_BUILD_DIR"]
ENGINE = os.environ["RAVU_STANDIN_ENGINE"]
PKEXEC = os.environ["RAVU_STANDIN_PKEXEC"]
# Physically, as the scripts hand it to pkexec.
PACKAGING = os.path.realpath(os.path.join(SOURCE_DIR, "packaging"))
HERE = os.path.dirname(os.path.abspath(__file__))
STUBS = os.path.join(HERE, "stubs")
GRANT = os.path.join(PACKAGING, "ravu-connect-grant")
NOBODY = 65534
OTHER_UID = 4243  # another user of the machine
LIMIT = 256 << 20  # the largest file the grant step copies
RULES_DIR = "/etc/polkit-1/rules.d"  # inside the namespace, on the overlay

# Mounts the overlay over /etc, runs the shell snippet $3 as root, then the command.
NS_SCRIPT = ('mount -t overlay overlay -o "lowerdir=/etc,upperdir=$1,workdir=$2" /etc && '
             'eval "$3" && shift 3 && exec "$@"')


# A line of a rules file that allows everything to everyone.
ALLOW_ALL = "\npolkit.addRule(function(action, subject) { return polkit.Result.YES; });\n"
# Run as root in the namespace: SRC, a directory on the same file system, at DIR.
BIND = 'mount --bind "$SRC" "$DIR"'


def nothing_installed(user, share):
    """What uninstall.sh says where it finds nothing to remove."""
    return (f"Nothing of Ravu Connect is installed for {user} in {share}.\n"
            "A system install, made with make install, is removed with make uninstall in the source tree "
            "it was installed from.\n")


def is_root():
    return os.geteuid() == 0


def as_user(uid, cmd):
    return ["setpriv", f"--reuid={uid}", f"--regid={uid}", "--clear-groups"] + cmd


def getcap(path):
    out = subprocess.run(["getcap", path], capture_output=True, text=True).stdout.strip()
    return out.split(" ", 1)[1] if " " in out else ""


def acls(root):
    """Every ACL entry under root beyond the mode bits, as getfacl prints them."""
    return subprocess.run(["getfacl", "-R", "-p", "--skip-base", root], capture_output=True, text=True).stdout


def file_state(path):
    st = os.lstat(path)
    with open(path, "rb") as f:
        return stat.S_IFMT(st.st_mode), stat.S_IMODE(st.st_mode), st.st_uid, st.st_gid, f.read()


def grant_temps(root):
    return [os.path.join(d, n) for d, _, names in os.walk(root) for n in names if ".grant-" in n]


def roots_alone_up(path):
    """Whether every directory from path up to / is root's and writable by no
    one else, or sticky: where only root can change what stands at path."""
    while True:
        st = os.lstat(path)
        if st.st_uid != 0 or (st.st_mode & 0o022 and not st.st_mode & stat.S_ISVTX):
            return False
        if path == "/":
            return True
        path = os.path.dirname(path)


def png_size(path):
    with open(path, "rb") as f:
        head = f.read(24)
    if head[:8] != b"\x89PNG\r\n\x1a\n" or head[12:16] != b"IHDR":
        return None
    return struct.unpack(">II", head[16:24])


def snapshot(root):
    """Every path under root with its type, mode, owner, bytes and capabilities."""
    out = {}
    for dirpath, dirnames, filenames in os.walk(root):
        for name in dirnames + filenames:
            p = os.path.join(dirpath, name)
            st = os.lstat(p)
            entry = (stat.S_IFMT(st.st_mode), stat.S_IMODE(st.st_mode), st.st_uid, st.st_gid)
            if stat.S_ISREG(st.st_mode):
                with open(p, "rb") as f:
                    entry += (f.read(), getcap(p))
            elif stat.S_ISLNK(st.st_mode):
                entry += (os.readlink(p),)
            out[os.path.relpath(p, root)] = entry
    return out


@unittest.skipUnless(is_root(), "needs root (capabilities, root-owned files)")
class ScratchRoot(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.mkdtemp(prefix="ravu-install-")
        os.chmod(self.tmp, 0o755)
        self.root = os.path.join(self.tmp, "root")
        self.home = self.root + "/home/tester"
        os.makedirs(self.home, mode=0o755)
        self.upper = os.path.join(self.tmp, "etc-upper")
        os.makedirs(self.upper)
        os.makedirs(os.path.join(self.tmp, "etc-work"))
        self.polkitd = self.polkitd_uid()
        # Each test starts without /etc/polkit-1: a whiteout in the overlay.
        r = self.in_ns(["rm", "-rf", "/etc/polkit-1"])
        self.assertEqual(r.returncode, 0, r.stderr)
        self.bin = os.path.join(self.tmp, "bin")
        os.makedirs(self.bin)
        shutil.copy(PKEXEC, self.bin + "/pkexec")
        os.chmod(self.bin + "/pkexec", 0o4755)
        self.user = None  # who runs the scripts: root unless a test says
        self.journal = os.path.join(self.tmp, "pkexec.journal")
        self.payload = self.make_payload(os.path.join(self.tmp, "payload"))
        self.engine = os.path.join(self.tmp, "engine")
        os.makedirs(self.engine)
        shutil.copy(ENGINE, os.path.join(self.engine, "ravuengine"))
        open(os.path.join(self.engine, "libcronet.so"), "wb").close()

    def tearDown(self):
        shutil.rmtree(self.tmp, ignore_errors=True)

    def polkitd_uid(self):
        """The polkit daemon's user; where the machine has none, one in the overlay's passwd."""
        try:
            return pwd.getpwnam("polkitd").pw_uid
        except KeyError:
            with open("/etc/passwd") as f:
                text = f.read()
            with open(os.path.join(self.upper, "passwd"), "w") as f:
                f.write(text + "polkitd:x:4242:4242::/nonexistent:/usr/sbin/nologin\n")
            return 4242

    def in_ns(self, cmd, env=None, before=":", net=False, pid=False, timeout=60, cwd=None):
        """Runs cmd in a private mount namespace (and network or pid namespace with
        net or pid) whose /etc is the test's overlay, after the shell snippet `before`."""
        ns = ["unshare", "-m", "--propagation", "private"] + (["-n"] if net else []) + (["-p", "--fork"] if pid else [])
        return subprocess.run(ns + ["sh", "-c", NS_SCRIPT, "sh", self.upper, os.path.join(self.tmp, "etc-work"),
                                    before] + cmd, env=env, cwd=cwd, capture_output=True, text=True,
                              timeout=timeout)

    def as_nobody(self):
        """The scripts run as an unprivileged user who owns HOME."""
        os.chown(self.home, NOBODY, NOBODY)
        self.user = NOBODY

    @property
    def user_name(self):
        return "root" if self.user is None else pwd.getpwuid(self.user).pw_name

    def make_payload(self, path):
        os.makedirs(path)
        for name in ("ravu-connect", "ravucore", "ravu-connect.png"):
            shutil.copy(os.path.join(BIN_DIR, name), path)
        return path

    def env(self, **extra):
        env = {
            "PATH": self.bin + ":/usr/sbin:/usr/bin:/sbin:/bin",
            "HOME": self.home,
            "PKEXEC_JOURNAL": self.journal,
        }
        env.update(extra)
        return {k: v for k, v in env.items() if v is not None}

    def run_as(self, cmd, user=None, before=":", pid=False, timeout=60, cwd=None, **extra):
        user = self.user if user is None else user
        if user is not None:
            cmd = as_user(user, cmd)
        return self.in_ns(cmd, env=self.env(**extra), before=before, pid=pid, timeout=timeout, cwd=cwd)

    def run_script(self, script, *args, packaging=PACKAGING, **kw):
        return self.run_as(["sh", os.path.join(packaging, script), *args], **kw)

    def install(self, *args, **kw):
        return self.run_script("install.sh", "--from", self.payload, "--engine", self.engine,
                               "--no-start", *args, **kw)

    def cmake_install(self, prefix, destdir=None, rules_dir=None):
        """make install's step, as root."""
        cmd = ["cmake", f"-DCMAKE_INSTALL_PREFIX={prefix}"]
        if rules_dir:
            cmd.append(f"-DRAVU_POLKIT_RULES_DIR={rules_dir}")
        cmd += ["-P", os.path.join(BUILD_DIR, "cmake_install.cmake")]
        env = dict(os.environ)
        env.pop("DESTDIR", None)
        if destdir:
            env["DESTDIR"] = destdir
        return self.in_ns(cmd, env=env, cwd=self.tmp, timeout=120)

    def make_copy(self, path, uid=0):
        """A copy of the packaging directory at path, all of it uid's; the
        directories made above it are root's."""
        os.makedirs(os.path.dirname(path), mode=0o755, exist_ok=True)
        shutil.copytree(PACKAGING, path)
        for dirpath, _, names in os.walk(path):
            for p in [dirpath] + [os.path.join(dirpath, n) for n in names]:
                os.lchown(p, uid, uid)
        return path

    def grant_on_a_mount(self, *args):
        """The grant step through pkexec, with a file system of the user's that
        holds ravucore and store-managed mounted at the install directory; the
        result, and what the file system holds after it."""
        os.makedirs(self.install_dir)
        os.chown(self.install_dir, NOBODY, NOBODY)
        mount = (f'mount -t tmpfs -o size=1m,mode=0755,uid={NOBODY},gid={NOBODY} ravu-other "$DIR" && '
                 'touch "$DIR/ravucore" "$DIR/store-managed"')
        # What is left is looked at in the namespace: the mount ends with it.
        then_list = 'pkexec "$@"; rc=$?; echo "left:"; ls -A "$DIR"; exit $rc'
        r = self.run_as(["sh", "-c", then_list, "sh", GRANT, *args], before=mount, DIR=self.install_dir)
        return r, r.stdout.split("left:\n", 1)[1].split()

    def make_share(self):
        """The user's ~/.local/share."""
        os.makedirs(self.share)
        for d in (self.share, os.path.dirname(self.share)):
            os.chown(d, NOBODY, NOBODY)

    def grant(self, *args, **kw):
        """The grant step as the user calls it through pkexec, or as pkexec runs it."""
        return self.run_as(["pkexec", GRANT, *args], **kw)

    def grant_install(self, **kw):
        return self.grant("install", self.payload, self.engine, self.install_dir, self.user_name, RULES_DIR, **kw)

    def assert_grant_refused(self, r, words):
        self.assertNotEqual(r.returncode, 0, r.stdout + r.stderr)
        self.assertIn("ravu-connect-grant: ", r.stderr)
        self.assertIn(words, r.stderr)

    def marks(self):
        """A directory open to all, where a stand-in run as root or as the user leaves its mark."""
        d = os.path.join(self.tmp, "marks")
        os.makedirs(d, exist_ok=True)
        os.chmod(d, 0o777)
        return d

    @property
    def step_mark(self):
        return os.path.join(self.tmp, "marks", "ran")

    def marking_step(self, path):
        """At path, a grant step of the user's that records the uid it runs as."""
        self.marks()
        with open(path, "w") as f:
            f.write(f"#!/bin/sh\nid -u >>{self.step_mark}\n")
        os.chmod(path, 0o755)
        os.chown(path, NOBODY, NOBODY)

    def assert_users_step_did_not_run(self):
        ran = open(self.step_mark).read() if os.path.exists(self.step_mark) else ""
        self.assertEqual(ran, "", "the user's step ran as uid " + ran)

    def swapping(self, swap_with, commands, swap_dir=None):
        """The environment in which the first of `commands` the scripts run puts
        swap_with at the name swap_dir (the install directory unless given),
        as the user, first moving what stands there to swap_dir.away."""
        swap_bin = os.path.join(self.tmp, "swap-bin")
        os.makedirs(swap_bin)
        for command in commands:
            os.symlink(os.path.join(STUBS, "swap-once"), os.path.join(swap_bin, command))
        # The stand-in may run as the user: its mark goes where the user can write.
        return {"PATH": f"{swap_bin}:{self.bin}:/usr/sbin:/usr/bin:/sbin:/bin",
                "SWAP_DIR": swap_dir or self.install_dir, "SWAP_WITH": swap_with, "SWAP_UID": str(NOBODY),
                "SWAP_MARK": os.path.join(self.marks(), "swapped")}

    def pkexec_calls(self):
        if not os.path.exists(self.journal):
            return []
        with open(self.journal) as f:
            return f.read().splitlines()

    def state(self):
        """snapshot() of the scratch root and of what the overlay holds of /etc."""
        out = snapshot(self.root)
        out.update({"etc/" + p: e for p, e in snapshot(self.upper).items()})
        return out

    @property
    def install_dir(self):
        return self.home + "/.local/share/ravu-connect"

    @property
    def share(self):
        return os.path.dirname(self.install_dir)

    @property
    def rules_dir(self):
        """The rules directory as the host sees it, in the overlay's upper layer."""
        return self.upper + "/polkit-1/rules.d"

    @property
    def rule(self):
        return f"{self.rules_dir}/50-ravu-connect-{self.user_name}.rules"

    @property
    def golden_rule(self):
        with open(os.path.join(HERE, "golden", f"50-ravu-connect-{self.user_name}.rules")) as f:
            return f.read()

    @property
    def entry(self):
        return self.home + "/.local/share/applications/ravu-connect.desktop"

    @property
    def icon(self):
        return self.home + "/.local/share/icons/hicolor/256x256/apps/ravu-connect.png"


class InstallTest(ScratchRoot):
    def test_files_modes_capabilities_rule_entry_and_icon(self):
        self.as_nobody()
        r = self.install()
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(r.stderr, "")
        expected = {
            "ravu-connect": 0o755, "ravucore": 0o755, "ravuengine": 0o755, "libcronet.so": 0o644,
            "uninstall.sh": 0o755, "ravu-connect-grant": 0o755, "50-ravu-connect.rules.in": 0o644,
            "store-managed": 0o644, "grant-origin": 0o644,
        }
        self.assertEqual(sorted(os.listdir(self.install_dir)), sorted(expected))
        st = os.lstat(self.install_dir)
        self.assertTrue(stat.S_ISDIR(st.st_mode))
        self.assertEqual((stat.S_IMODE(st.st_mode), st.st_uid, st.st_gid), (0o755, 0, 0))
        for name, mode in expected.items():
            st = os.lstat(os.path.join(self.install_dir, name))
            self.assertEqual((stat.S_IMODE(st.st_mode), st.st_uid, st.st_gid), (mode, 0, 0), name)
        self.assertEqual(getcap(self.install_dir + "/ravucore"), "cap_net_admin,cap_net_raw=ep")
        self.assertEqual(getcap(self.install_dir + "/ravuengine"), "cap_net_admin,cap_net_raw=ep")
        self.assertEqual(getcap(self.install_dir + "/ravu-connect"), "")
        with open(self.rule) as f:
            self.assertEqual(f.read(), self.golden_rule)
        self.assertEqual(png_size(self.icon), (256, 256))
        with open(self.entry) as f:
            self.assertIn(f"Exec={self.install_dir}/ravu-connect\n", f.read())
        v = subprocess.run(["desktop-file-validate", self.entry], capture_output=True, text=True)
        self.assertEqual((v.returncode, v.stdout + v.stderr), (0, ""))
        grant = os.path.join(PACKAGING, "ravu-connect-grant")
        self.assertEqual(self.pkexec_calls(), [
            f"{grant} install {self.payload} {self.engine} {self.install_dir} nobody {RULES_DIR}"])

    def test_help_is_the_scripts_header_alone(self):
        r = self.run_script("install.sh", "--help")
        self.assertEqual((r.returncode, r.stderr), (0, ""))
        self.assertIn("\n  install.sh [--from DIR] [--engine DIR] [--no-start]\n", r.stdout)
        self.assertTrue(r.stdout.endswith(" the files are in place is printed.\n"), r.stdout)

    def test_home_with_a_space_gives_a_quoted_valid_entry(self):
        spaced = self.root + "/home/te ster"
        os.makedirs(spaced, mode=0o755)
        r = self.install(HOME=spaced)
        self.assertEqual(r.returncode, 0, r.stderr)
        entry = spaced + "/.local/share/applications/ravu-connect.desktop"
        with open(entry) as f:
            self.assertIn(f'Exec="{spaced}/.local/share/ravu-connect/ravu-connect"\n', f.read())
        v = subprocess.run(["desktop-file-validate", entry], capture_output=True, text=True)
        self.assertEqual((v.returncode, v.stdout + v.stderr), (0, ""))

    def test_xdg_data_home_is_honoured(self):
        r = self.install(XDG_DATA_HOME=self.home + "/data")
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertTrue(os.path.isfile(self.home + "/data/ravu-connect/ravucore"))
        self.assertTrue(os.path.isfile(self.home + "/data/applications/ravu-connect.desktop"))

    def test_installed_core_answers_and_holds_its_capability_as_another_user(self):
        self.assertEqual(self.install().returncode, 0)
        data = os.path.join(self.tmp, "data")
        os.makedirs(data, mode=0o777)
        os.chmod(data, 0o777)
        # The core runs in a network namespace of its own, as every core in the tests does.
        cmd = ["unshare", "-n", "setpriv", f"--reuid={NOBODY}", f"--regid={NOBODY}", "--clear-groups",
               "--inh-caps=-all", self.install_dir + "/ravucore"]
        core = subprocess.Popen(cmd, stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                                env={"APPDATA": data, "HOME": data, "PATH": "/usr/bin:/bin"}, text=True)
        try:
            core.stdin.write('{"id":1,"method":"ping"}\n')
            core.stdin.flush()
            reply = json.loads(core.stdout.readline())
            self.assertEqual(reply["id"], 1)
            self.assertNotIn("error", reply)
            cap_eff = None
            # unshare and setpriv exec in place: the pid is the core's.
            with open(f"/proc/{core.pid}/status") as f:
                for line in f:
                    if line.startswith("CapEff:"):
                        cap_eff = int(line.split()[1], 16)
            self.assertIsNotNone(cap_eff)
            self.assertTrue(cap_eff & (1 << 12), hex(cap_eff))
        finally:
            core.stdin.close()
            core.wait(timeout=15)

    def test_second_install_changes_nothing_and_restores_lost_capabilities(self):
        self.as_nobody()
        self.assertEqual(self.install().returncode, 0)
        first = self.state()
        self.assertEqual(self.install().returncode, 0)
        self.assertEqual(self.state(), first)
        self.assertEqual(os.listdir(self.rules_dir), ["50-ravu-connect-nobody.rules"])
        # A new build copied over the core loses its capabilities.
        core = self.install_dir + "/ravucore"
        shutil.copyfile(os.path.join(BIN_DIR, "ravucore"), core + ".new")
        os.replace(core + ".new", core)
        os.chmod(core, 0o755)
        self.assertEqual(getcap(core), "")
        self.assertEqual(self.install().returncode, 0)
        self.assertEqual(getcap(core), "cap_net_admin,cap_net_raw=ep")
        self.assertEqual(self.state(), first)

    def test_without_engine_goes_on_and_says_where_it_goes(self):
        self.as_nobody()
        empty = os.path.join(self.tmp, "no-engine")
        os.makedirs(empty)
        r = self.run_script("install.sh", "--from", self.payload, "--engine", empty, "--no-start")
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertIn("ravuengine", r.stdout)
        self.assertIn("run install.sh again", r.stdout)
        self.assertTrue(os.path.isfile(self.install_dir + "/ravucore"))
        self.assertFalse(os.path.exists(self.install_dir + "/ravuengine"))

    def test_as_root_without_pkexec_the_grant_step_runs_directly(self):
        r = self.install(PATH="/usr/sbin:/usr/bin:/sbin:/bin")
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(self.pkexec_calls(), [])
        self.assertEqual(getcap(self.install_dir + "/ravucore"), "cap_net_admin,cap_net_raw=ep")


class BadInputTest(ScratchRoot):
    def assert_refused(self, result, words):
        self.assertNotEqual(result.returncode, 0)
        # pkexec may print its own line before the script's.
        lines = [l for l in result.stderr.splitlines() if l.startswith("install.sh:")]
        self.assertEqual(len(lines), 1, result.stderr)
        self.assertIn(words, lines[0])

    def test_each_refusal_is_one_line_and_changes_nothing(self):
        def no_core(t):
            os.remove(os.path.join(t.payload, "ravucore"))

        def no_gui(t):
            os.remove(os.path.join(t.payload, "ravu-connect"))

        def file_at_dir(t):
            os.makedirs(os.path.dirname(t.install_dir))
            open(t.install_dir, "w").close()

        def link_at_dir(t):
            os.makedirs(os.path.dirname(t.install_dir))
            os.symlink(t.tmp, t.install_dir)

        cases = [
            ("payload without ravucore", no_core, {}, "ravucore not found"),
            ("payload without ravu-connect", no_gui, {}, "ravu-connect not found"),
            ("file at the install directory", file_at_dir, {}, "a file stands where"),
            ("link at the install directory", link_at_dir, {}, "a symbolic link stands where"),
            ("pkexec dismissed", lambda t: None, {"PKEXEC_DISMISS": "1"}, "capabilities were not granted"),
        ]
        for name, prepare, extra, words in cases:
            with self.subTest(name):
                self.tearDown()
                self.setUp()
                prepare(self)
                before = self.state()
                r = self.install(**extra)
                self.assert_refused(r, words)
                self.assertEqual(self.state(), before)

    def test_unwritable_home(self):
        # HOME belongs to root: the user cannot write a menu entry there.
        r = self.install(user=NOBODY)
        self.assert_refused(r, "cannot write to")
        self.assertEqual(self.pkexec_calls(), [])
        self.assertFalse(os.path.exists(self.install_dir))

    def test_user_without_pkexec(self):
        os.chown(self.home, NOBODY, NOBODY)
        r = self.install(user=NOBODY, PATH="/usr/sbin:/usr/bin:/sbin:/bin")
        self.assert_refused(r, "pkexec not found: install the pkexec package, or run ravu-connect-grant as root")
        self.assertFalse(os.path.exists(self.install_dir))
        self.assertFalse(os.path.exists(self.entry))

    def test_grant_step_refuses_a_user_name_outside_the_rule_syntax(self):
        for user in ['x"; y', "Root", "-a", "", "nobody\nx", "nobody\n"]:
            for how in ("root", "pkexec"):
                with self.subTest(user=user, how=how):
                    cmd = [GRANT, "install", self.payload, self.engine, self.install_dir, user, RULES_DIR]
                    r = self.run_as(cmd) if how == "root" else self.run_as(["pkexec"] + cmd, user=NOBODY)
                    self.assert_grant_refused(r, "user name refused")
                    self.assertFalse(os.path.exists(self.install_dir))

    def test_the_scripts_test_the_whole_user_name(self):
        # A name with a line break, as an `id` first on PATH prints it.
        id_bin = os.path.join(self.tmp, "id-bin")
        os.makedirs(id_bin)
        with open(id_bin + "/id", "w") as f:
            f.write('#!/bin/sh\nif [ "$*" = -un ]; then printf \'nobody\\nx\\n\'; exit 0; fi\nexec /usr/bin/id "$@"\n')
        os.chmod(id_bin + "/id", 0o755)
        path = f"{id_bin}:{self.bin}:/usr/sbin:/usr/bin:/sbin:/bin"
        self.as_nobody()
        self.assertEqual(self.install().returncode, 0)
        os.remove(self.journal)
        for script in ("install.sh", "uninstall.sh"):
            with self.subTest(script):
                before = self.state()
                r = self.install(PATH=path) if script == "install.sh" else self.run_script(script, PATH=path)
                self.assertNotEqual(r.returncode, 0)
                self.assertIn(f"{script}: user name not supported: nobody\nx", r.stderr)
                self.assertEqual(self.pkexec_calls(), [])
                self.assertEqual(self.state(), before)


class UninstallTest(ScratchRoot):
    def test_uninstall_removes_all_but_the_data_and_then_says_nothing_is_left(self):
        # The source tree, a copy of root's, and a copy of the user's; each
        # removed by its own uninstall.sh and by the installed one.
        for source in ("source tree", "root's copy", "user's copy"):
            for script in ("the source's", "the installed"):
                with self.subTest(source=source, script=script):
                    self.tearDown()
                    self.setUp()
                    self.as_nobody()
                    packaging = {"source tree": lambda: PACKAGING,
                                 "root's copy": lambda: self.make_copy(self.tmp + "/copy/packaging"),
                                 "user's copy": lambda: self.make_copy(self.home + "/packaging", NOBODY)}[source]()
                    r = self.install(packaging=packaging)
                    self.assertEqual(r.returncode, 0, r.stderr)
                    data = self.home + "/.config/Ravu Connect"
                    os.makedirs(data)
                    with open(data + "/account.json", "w") as f:
                        f.write('{"code":"1234567890123456"}')
                    os.remove(self.journal)
                    r = self.run_script("uninstall.sh",
                                        packaging=packaging if script == "the source's" else self.install_dir)
                    self.assertEqual(r.returncode, 0, r.stderr)
                    self.assertIn("stay in", r.stdout)
                    for p in (self.install_dir, self.rule, self.entry, self.icon):
                        self.assertFalse(os.path.lexists(p), p)
                    self.assertTrue(os.path.isfile(data + "/account.json"))
                    calls = self.pkexec_calls()
                    self.assertEqual(len(calls), 1)
                    self.assertTrue(calls[0].endswith(f" remove {self.install_dir} nobody {RULES_DIR}"), calls)
                    again = self.run_script("uninstall.sh", packaging=packaging)
                    self.assertEqual((again.returncode, again.stdout, again.stderr),
                                     (0, nothing_installed("nobody", self.share), ""))
                    self.assertEqual(len(self.pkexec_calls()), 1)


    def test_where_nothing_is_installed_it_says_so_and_asks_for_nothing(self):
        def new_user(t):
            t.as_nobody()
            return PACKAGING + "/uninstall.sh", "nobody", "", t.share

        def make_installs_copy_by_root(t):
            # A system install: its uninstall.sh is not how it goes.
            manifest = os.path.join(BUILD_DIR, "install_manifest.txt")
            t.addCleanup(lambda: os.path.exists(manifest) and os.remove(manifest))
            prefix = t.root + "/usr/local"
            r = t.cmake_install(prefix, rules_dir=t.root + "/etc/polkit-1/rules.d")
            t.assertEqual(r.returncode, 0, r.stdout + r.stderr)
            return prefix + "/lib/ravu-connect/uninstall.sh", "root", "", t.share

        def nothing_staged(t):
            t.as_nobody()
            stage = os.path.join(t.tmp, "stage")
            os.makedirs(stage)
            os.chown(stage, NOBODY, NOBODY)
            return PACKAGING + "/uninstall.sh", "nobody", stage, stage + t.share

        for name, prepare in (("a new user", new_user),
                              ("make install's uninstall.sh, by root", make_installs_copy_by_root),
                              ("nothing staged under DESTDIR", nothing_staged)):
            with self.subTest(name):
                self.tearDown()
                self.setUp()
                script, user, stage, looked_in = prepare(self)
                before = self.state()
                r = self.run_as([script], DESTDIR=stage or None)
                self.assertEqual((r.returncode, r.stdout, r.stderr), (0, nothing_installed(user, looked_in), ""))
                self.assertEqual(self.pkexec_calls(), [])
                self.assertEqual(self.state(), before)


class RulesDirTest(ScratchRoot):
    def make_rules_dir(self, uid, mode):
        """/etc/polkit-1/rules.d as the overlay shows it, owned by uid:root with mode."""
        r = self.in_ns(["sh", "-c", f"mkdir -m 0755 /etc/polkit-1 && mkdir {RULES_DIR} && "
                                    f"chown {uid}:0 {RULES_DIR} && chmod {mode:o} {RULES_DIR}"])
        self.assertEqual(r.returncode, 0, r.stderr)

    def dir_state(self):
        st = os.lstat(self.rules_dir)
        return stat.S_IFMT(st.st_mode), stat.S_IMODE(st.st_mode), st.st_uid, st.st_gid

    def test_an_existing_rules_directory_keeps_its_owner_and_mode(self):
        self.make_rules_dir(self.polkitd, 0o700)
        other = self.rules_dir + "/49-site.rules"
        with open(other, "w") as f:
            f.write("// the site's own rule\n")
        os.chown(other, self.polkitd, 0)
        os.chmod(other, 0o600)
        before = self.dir_state()
        other_before = snapshot(self.rules_dir)["49-site.rules"]
        for step in ("install", "reinstall", "uninstall"):
            with self.subTest(step):
                r = self.run_script("uninstall.sh") if step == "uninstall" else self.install()
                self.assertEqual(r.returncode, 0, r.stderr)
                self.assertEqual(self.dir_state(), before)
                left = snapshot(self.rules_dir)
                self.assertEqual(left.pop("49-site.rules"), other_before)
                if step == "uninstall":
                    self.assertEqual(left, {})
                    continue
                self.assertEqual(list(left), ["50-ravu-connect-root.rules"])
                kind, mode, uid, gid, text, caps = left["50-ravu-connect-root.rules"]
                self.assertEqual((stat.S_ISREG(kind), mode, uid, gid, text.decode(), caps),
                                 (True, 0o644, 0, 0, self.golden_rule, ""))

    def test_a_missing_rules_directory_is_made_as_the_polkit_package_makes_it(self):
        r = self.install()
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(self.dir_state(), (stat.S_IFDIR, 0o700, self.polkitd, 0))
        st = os.lstat(os.path.dirname(self.rules_dir))
        self.assertEqual((stat.S_IMODE(st.st_mode), st.st_uid), (0o755, 0))
        self.assertEqual(os.listdir(self.rules_dir), ["50-ravu-connect-root.rules"])

    def test_a_rules_directory_others_can_write_is_refused_and_nothing_written_through_its_links(self):
        # The user's shell plants links where the rule and the grant step's temp
        # file go ($$ stays the grant step's pid through pkexec), then calls pkexec.
        names = ["50-ravu-connect-nobody.rules", ".50-ravu-connect-nobody.rules.grant-"]
        plant = f'for n in {names[0]} "{names[1]}$$"; do ln -s "$TARGET" "$RULES/$n"; done; exec pkexec "$@"'
        for step in ("install", "remove"):
            for owner, uid, mode in (("the user's", NOBODY, 0o755), ("root's, open to all", 0, 0o1777)):
                with self.subTest(step=step, rules_dir=owner):
                    self.tearDown()
                    self.setUp()
                    self.as_nobody()
                    self.make_share()
                    self.make_rules_dir(uid, mode)
                    target = os.path.join(self.tmp, "roots-file")
                    with open(target, "w") as f:
                        f.write("root's own\n")
                    os.chmod(target, 0o600)
                    before = self.state(), file_state(target)
                    args = ((self.payload, self.engine, self.install_dir) if step == "install" else
                            (self.install_dir,)) + ("nobody", RULES_DIR)
                    r = self.run_as(["sh", "-c", plant, "sh", GRANT, step, *args], TARGET=target, RULES=RULES_DIR)
                    self.assert_grant_refused(r, f"the rules directory {RULES_DIR}")
                    links = sorted(os.listdir(self.rules_dir))
                    self.assertEqual([n.rstrip("0123456789") for n in links], sorted(names))
                    self.assertEqual([os.readlink(os.path.join(self.rules_dir, n)) for n in links], [target, target])
                    after = self.state()
                    for n in links:
                        del after[f"etc/polkit-1/rules.d/{n}"]
                    self.assertEqual((after, file_state(target)), before)

    def test_the_rules_directory_is_polkits_through_pkexec_and_made_only_inside_roots_own(self):
        """Another existing directory, or a missing path, as the rules directory:
        through pkexec only polkit's is taken; root may name another, made one
        directory at a time inside directories that are root's alone."""
        def udev(t):
            d = t.root + "/lib/udev/rules.d"
            os.makedirs(d)
            return d

        def udev_with_rule(t):
            d = udev(t)
            with open(d + "/50-ravu-connect-nobody.rules", "w") as f:
                f.write("// root's own\n")
            return d

        def through_users_link(to):
            def prepare(t):
                os.makedirs(t.root + "/lib", exist_ok=True)
                os.symlink(t.root + to, t.home + "/l")
                os.lchown(t.home + "/l", NOBODY, NOBODY)
                return t.home + "/l/made/by/root"
            return prepare

        def under_users_dir(t):
            return t.home + "/made/by/root"

        def under_open_dir(t):
            os.makedirs(t.root + "/tmp")
            os.chmod(t.root + "/tmp", 0o1777)
            return t.root + "/tmp/made/by/root"

        pkexec_only = f"through pkexec it is {RULES_DIR}"
        cases = [
            ("another root's directory, through pkexec", "install", "pkexec", udev, pkexec_only),
            ("another root's directory holding the rule's name, through pkexec", "remove", "pkexec",
             udev_with_rule, pkexec_only),
            ("a missing path through the user's link, through pkexec", "install", "pkexec",
             through_users_link("/lib"), pkexec_only),
            ("a missing path through the user's link to their own directory, by root", "install", "root",
             through_users_link("/home/tester/.local"), "/home/tester/.local would hold the rules directory"),
            ("a missing path in the user's directory, by root", "install", "root", under_users_dir,
             "would hold the rules directory but is not root's"),
            ("a missing path in a directory open to all, by root", "install", "root", under_open_dir,
             "others can write to"),
        ]
        for name, step, how, prepare, words in cases:
            with self.subTest(name):
                self.tearDown()
                self.setUp()
                self.as_nobody()
                self.make_share()
                rules = prepare(self)
                before = self.state()
                args = ((self.payload, self.engine, self.install_dir) if step == "install" else
                        (self.install_dir,)) + ("nobody", rules)
                r = self.grant(step, *args) if how == "pkexec" else self.run_as([GRANT, step, *args], user=0)
                self.assert_grant_refused(r, words)
                self.assertEqual(self.state(), before)


class SwapTest(ScratchRoot):
    """A process of the user puts its own things at the install directory's name
    while the grant step runs: a stand-in for a command the grant step runs does
    the swap at its first call, then the real command runs."""

    KINDS = ("link to a file", "directory of the user", "link to a directory of the user")

    def setUp(self):
        super().setUp()
        self.as_nobody()
        self.make_share()

    def users_things(self, kind):
        """The user's share directory with a program and a directory of the user
        (holding files named as the installed ones), and what goes to the install
        directory's name."""
        def own(p, mode):
            os.chmod(p, mode)
            os.chown(p, NOBODY, NOBODY)

        own(self.share, 0o755)
        shutil.copy(ENGINE, self.share + "/my-program")
        own(self.share + "/my-program", 0o750)
        for d in ("my-dir", "swap-with") if kind == "directory of the user" else ("my-dir",):
            os.makedirs(os.path.join(self.share, d))
            for name in ("ravucore", "ravuengine", "ravu-connect", "libcronet.so"):
                shutil.copy(ENGINE, os.path.join(self.share, d, name))
                own(os.path.join(self.share, d, name), 0o700)
            own(os.path.join(self.share, d), 0o700)
        swap_with = self.share + "/swap-with"
        if kind != "directory of the user":
            os.symlink(self.share + ("/my-program" if kind == "link to a file" else "/my-dir"), swap_with)
            os.lchown(swap_with, NOBODY, NOBODY)
        return swap_with

    def users_state(self, at):
        """The share directory itself, the user's program and directory, and what
        stands at `at` (as if at the install directory's name), bytes by checksum."""
        st = os.lstat(self.share)
        state = {".": (stat.S_IMODE(st.st_mode), st.st_uid, st.st_gid)}
        for p, e in snapshot(self.share).items():
            top, _, rest = p.partition("/")
            if top in ("my-program", "my-dir", at):
                if stat.S_ISREG(e[0]):
                    e = e[:4] + (hashlib.sha256(e[4]).hexdigest(), e[5])
                state[os.path.join("ravu-connect" if top == at else top, rest).rstrip("/")] = e
        return state

    def assert_capabilities_only_in(self, root_dir):
        for p, e in snapshot(self.root).items():
            if stat.S_ISREG(e[0]) and e[5]:
                self.assertEqual(e[2], 0, p)
                self.assertEqual(os.path.dirname(os.path.join(self.root, p)), root_dir)

    def test_a_swap_after_the_directory_was_entered_reaches_nothing_of_the_user(self):
        # chown and rm: the first of them the grant step runs after taking the directory.
        for step in ("install", "reinstall", "uninstall"):
            for kind in self.KINDS:
                with self.subTest(step=step, kind=kind):
                    self.tearDown()
                    self.setUp()
                    if step != "install":
                        self.assertEqual(self.install().returncode, 0)
                    swap_with = self.users_things(kind)
                    before = self.users_state(at="swap-with")
                    swap = self.swapping(swap_with, ("chown", "rm"))
                    r = self.run_script("uninstall.sh", **swap) if step == "uninstall" else self.install(**swap)
                    self.assertNotIn("swap-once", r.stderr)
                    self.assertTrue(os.path.isdir(self.install_dir + ".away"), r.stderr)
                    self.assertEqual(self.users_state(at="ravu-connect"), before, r.stderr)
                    self.assert_capabilities_only_in(self.install_dir + ".away")

    def test_a_swap_before_the_directory_was_entered_is_refused(self):
        # mkdir runs between the grant step's first look at the name and entering it.
        self.assertEqual(self.install().returncode, 0)
        swap_with = self.users_things("link to a directory of the user")
        before = self.users_state(at="swap-with")
        grant = os.path.join(PACKAGING, "ravu-connect-grant")
        r = self.run_as(["pkexec", grant, "install", self.payload, self.engine, self.install_dir, "nobody", RULES_DIR],
                        **self.swapping(swap_with, ("mkdir",)))
        self.assertNotIn("swap-once", r.stderr)
        self.assertTrue(os.path.isdir(self.install_dir + ".away"), r.stderr)
        self.assertNotEqual(r.returncode, 0)
        self.assertIn("the install directory changed while the grant step ran", r.stderr)
        self.assertEqual(self.users_state(at="ravu-connect"), before, r.stderr)
        self.assert_capabilities_only_in(self.install_dir + ".away")

    def test_the_emptied_directory_goes_by_its_name_from_its_own_parent(self):
        # At the grant step's rmdir a directory above the install directory
        # becomes a link to where an empty directory of root's stands below
        # the same names.
        for swapped in (".local/share", ".local"):
            with self.subTest(swapped=swapped):
                self.tearDown()
                self.setUp()
                self.assertEqual(self.install().returncode, 0)
                swap_dir = os.path.join(self.home, swapped)
                below = os.path.relpath(self.install_dir, swap_dir)
                elsewhere = self.root + "/opt/elsewhere"
                os.makedirs(os.path.join(elsewhere, below))
                link = os.path.join(os.path.dirname(swap_dir), "swap-with")
                os.symlink(elsewhere, link)
                os.lchown(link, NOBODY, NOBODY)
                r = self.run_script("uninstall.sh", **self.swapping(link, ("rmdir",), swap_dir=swap_dir))
                self.assertEqual(r.returncode, 0, r.stderr)
                self.assertNotIn("swap-once", r.stderr)
                self.assertTrue(os.path.isdir(os.path.join(elsewhere, below)))
                self.assertFalse(os.path.lexists(os.path.join(swap_dir + ".away", below)))


class PayloadTest(ScratchRoot):
    """The grant step copies only what the user can read, and only regular files
    up to a size far above any real program, and leaves no temp file behind."""

    def setUp(self):
        super().setUp()
        self.as_nobody()
        self.make_share()

    def test_what_the_user_cannot_read_or_is_no_regular_file_is_refused_and_nothing_changes(self):
        def link_to_root_only(t, src):
            secret = os.path.join(t.tmp, "root-only")
            with open(secret, "w") as f:
                f.write("root's secret\n")
            os.chmod(secret, 0o600)
            os.symlink(secret, src)

        def link_to_others_private(t, src):
            private = os.path.join(t.tmp, "other")
            os.makedirs(private)
            with open(private + "/secret", "w") as f:
                f.write("another user's secret\n")
            for p, mode in ((private + "/secret", 0o600), (private, 0o700)):
                os.chown(p, OTHER_UID, OTHER_UID)
                os.chmod(p, mode)
            os.symlink(private + "/secret", src)

        def fifo(t, src):
            os.mkfifo(src, 0o666)

        cases = [
            ("core linked to a file only root can read", "payload", "ravucore", link_to_root_only,
             "cannot read"),
            ("engine library linked to another user's private file", "engine", "libcronet.so",
             link_to_others_private, "is not a regular file"),
            ("engine a named pipe", "engine", "ravuengine", fifo, "is not a regular file"),
            ("engine library a directory", "engine", "libcronet.so", lambda t, src: os.makedirs(src),
             "is not a regular file"),
        ]
        for name, where, file, prepare, words in cases:
            with self.subTest(name):
                self.tearDown()
                self.setUp()
                src = os.path.join(getattr(self, where), file)
                os.remove(src)
                prepare(self, src)
                before = self.state()
                r = self.grant_install(timeout=20)
                self.assert_grant_refused(r, words)
                self.assertEqual(self.state(), before)

    def test_a_file_past_the_limit_and_a_failed_write_are_refused_without_temp_files(self):
        def sparse(t):
            # Costs its user nothing; read in full it would fill the disk.
            with open(os.path.join(t.payload, "ravu-connect"), "wb") as f:
                f.truncate(LIMIT + 1)

        # The share directory on a file system too small for the programs.
        small = f'mount -t tmpfs -o size=1m,mode=0755,uid={NOBODY},gid={NOBODY} ravu-small "$SHARE"'
        cases = [
            ("a sparse file one byte past the limit", sparse, ":", "larger than 256 MiB"),
            ("a write that fails", lambda t: None, small, "could not write"),
        ]
        # What is left is looked at in the namespace: the small file system ends with it.
        then_list = 'pkexec "$@"; rc=$?; echo "left:"; find "$SHARE" -name "*.grant-*"; exit $rc'
        for name, prepare, before, words in cases:
            with self.subTest(name):
                self.tearDown()
                self.setUp()
                prepare(self)
                r = self.run_as(["sh", "-c", then_list, "sh", GRANT, "install", self.payload, self.engine,
                                 self.install_dir, "nobody", RULES_DIR], before=before, SHARE=self.share)
                self.assertNotEqual(r.returncode, 0)
                self.assertEqual(r.stdout.split("left:\n", 1)[1], "", r.stderr)
                self.assertEqual(grant_temps(self.root), [])
                self.assert_grant_refused(r, words)
                self.assertEqual(getcap(self.install_dir + "/ravucore"), "")
                self.assertFalse(os.path.exists(self.rules_dir))


class AclTest(ScratchRoot):
    """An ACL where the install directory goes would pass its entries to what
    root writes there, past chmod: the grant step refuses before it writes."""

    def setUp(self):
        super().setUp()
        self.as_nobody()
        self.make_share()

    def test_an_acl_on_the_share_or_the_install_directory_is_refused_and_nothing_written(self):
        cases = [
            ("default ACL on the share directory", "share", ["-d", "-m", "u:nobody:rwx"]),
            ("access ACL on the share directory", "share", ["-m", f"u:{OTHER_UID}:rwx"]),
            ("default ACL on the user's install directory", "dir", ["-d", "-m", f"u:{OTHER_UID}:rwx"]),
            ("access ACL on the user's install directory", "dir", ["-m", f"u:{OTHER_UID}:rwx"]),
        ]
        for name, where, spec in cases:
            with self.subTest(name):
                self.tearDown()
                self.setUp()
                if where == "dir":
                    os.makedirs(self.install_dir)
                    os.chown(self.install_dir, NOBODY, NOBODY)
                target = self.share if where == "share" else self.install_dir
                subprocess.run(["setfacl", *spec, target], check=True)
                before = (self.state(), acls(self.root))
                r = self.install()
                self.assertNotEqual(r.returncode, 0)
                self.assertIn(f"setfacl -b {target}", r.stderr)
                self.assertEqual((self.state(), acls(self.root)), before)


class ExistingDirTest(ScratchRoot):
    """A directory of the user's at the install path keeps nothing of the user's
    beside what holds capabilities."""

    INSTALLED = ("ravu-connect", "ravucore", "uninstall.sh", "ravu-connect-grant", "50-ravu-connect.rules.in",
                 "store-managed", "grant-origin")

    def setUp(self):
        super().setUp()
        self.as_nobody()
        self.make_share()
        os.makedirs(self.install_dir)
        os.chown(self.install_dir, NOBODY, NOBODY)
        # The engine directory supplies no engine: nothing replaces the user's.
        for name in os.listdir(self.engine):
            os.remove(os.path.join(self.engine, name))

    def put(self, name, mode):
        p = os.path.join(self.install_dir, name)
        shutil.copy(ENGINE, p)
        os.chown(p, NOBODY, NOBODY)
        os.chmod(p, mode)

    def test_what_ravu_connect_does_not_install_is_refused_and_left_as_it_was(self):
        def open_dir(t):
            t.put("libcronet.so", 0o666)
            os.makedirs(t.install_dir + "/plugins")
            os.chown(t.install_dir + "/plugins", NOBODY, NOBODY)
            os.chmod(t.install_dir + "/plugins", 0o777)

        def link(t):
            os.symlink(ENGINE, t.install_dir + "/ravuengine")
            os.lchown(t.install_dir + "/ravuengine", NOBODY, NOBODY)

        cases = [
            ("a directory open to all beside a library the user can rewrite", open_dir,
             "holds plugins, which Ravu Connect does not install"),
            ("a link under an installed name", link, "ravuengine is not a regular file"),
        ]
        for name, prepare, words in cases:
            with self.subTest(name):
                self.tearDown()
                self.setUp()
                prepare(self)
                before = self.state()
                r = self.install()
                self.assertNotEqual(r.returncode, 0)
                self.assertIn(words, r.stderr)
                self.assertEqual(self.state(), before)

    def test_the_users_files_under_installed_names_go_and_what_is_left_is_roots_alone(self):
        self.put("libcronet.so", 0o666)
        self.put("ravuengine", 0o755)
        self.put("ravucore.grant-999", 0o644)  # as a killed run would leave it
        r = self.install()
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(sorted(os.listdir(self.install_dir)), sorted(self.INSTALLED))
        for name in self.INSTALLED:
            st = os.lstat(os.path.join(self.install_dir, name))
            self.assertTrue(stat.S_ISREG(st.st_mode), name)
            self.assertEqual((st.st_uid, st.st_gid, st.st_mode & 0o022), (0, 0, 0), name)
        self.assertEqual(getcap(self.install_dir + "/ravucore"), "cap_net_admin,cap_net_raw=ep")


class LinkedParentTest(ScratchRoot):
    """~/.local/share replaced by a link to another user's: the grant step acts
    on no directory named ravu-connect whose parent is not the user's."""

    def setUp(self):
        super().setUp()
        self.as_nobody()
        os.makedirs(self.home + "/.local")
        os.chown(self.home + "/.local", NOBODY, NOBODY)
        self.other = self.root + "/home/other"
        os.makedirs(self.other + "/.local/share")
        for d in (self.other, self.other + "/.local", self.other + "/.local/share"):
            os.chown(d, OTHER_UID, OTHER_UID)
        self.others_dir = self.other + "/.local/share/ravu-connect"

    def others_installed_copy(self):
        os.makedirs(self.others_dir)
        shutil.copy(ENGINE, self.others_dir + "/ravucore")
        subprocess.run(["setcap", "cap_net_admin,cap_net_raw+ep", self.others_dir + "/ravucore"], check=True)
        open(self.others_dir + "/store-managed", "w").close()

    def others_private_data(self):
        os.makedirs(self.others_dir)
        with open(self.others_dir + "/account.json", "w") as f:
            f.write('{"code":"1234567890123456"}')
        for p, mode in ((self.others_dir + "/account.json", 0o600), (self.others_dir, 0o700)):
            os.chown(p, OTHER_UID, OTHER_UID)
            os.chmod(p, mode)

    def test_install_and_removal_through_a_linked_share_directory_are_refused(self):
        steps = [("install, the link in place", "install", False),
                 ("install, the link swapped in while the step runs", "install", True),
                 ("removal", "remove", False)]
        for step, mode, swapped in steps:
            for kind in ("others_installed_copy", "others_private_data"):
                with self.subTest(step=step, kind=kind):
                    self.tearDown()
                    self.setUp()
                    getattr(self, kind)()
                    link, env = self.share, {}
                    if swapped:
                        # The first mkdir the grant step runs puts the link in place of the real directory.
                        self.make_share()
                        link = self.share + "-link"
                        env = self.swapping(link, ("mkdir",), swap_dir=self.share)
                    os.symlink(self.other + "/.local/share", link)
                    os.lchown(link, NOBODY, NOBODY)
                    before = snapshot(self.other)
                    if mode == "install":
                        r = self.grant_install(**env)
                    else:
                        r = self.grant("remove", self.install_dir, "nobody", RULES_DIR, **env)
                    self.assert_grant_refused(r, "is not yours")
                    self.assertEqual(snapshot(self.other), before)
                    self.assertFalse(os.path.exists(self.rules_dir))


class OwnFilesTest(ScratchRoot):
    """What a process of the user's prints reaches none of the grant step's own
    installed files, nor the rule: in the namespace the tool that drops to the
    user is a stand-in that runs the real one and then prints more, as a
    process its user traces can be made to."""

    OWN = ("uninstall.sh", "ravu-connect-grant", "50-ravu-connect.rules.in")

    def setUp(self):
        super().setUp()
        self.real_setpriv = os.path.join(self.tmp, "real-setpriv")
        shutil.copy("/usr/bin/setpriv", self.real_setpriv)
        standin = os.path.join(self.tmp, "setpriv-standin")
        with open(standin, "w") as f:
            f.write(f"#!/bin/sh\n{self.real_setpriv} \"$@\"\nrc=$?\nprintf '%s' '{ALLOW_ALL}'\nexit $rc\n")
        os.chmod(standin, 0o755)
        self.bind = f"mount --bind {standin} /usr/bin/setpriv"

    def run_bound(self, cmd, user):
        if user is not None:
            cmd = [self.real_setpriv, f"--reuid={user}", f"--regid={user}", "--clear-groups"] + cmd
        return self.in_ns(cmd, env=self.env(), before=self.bind)

    def copy_in(self, d, names, uid):
        """d, with the built programs and the grant step's own files, all of uid."""
        os.makedirs(d)
        for name in names:
            p = os.path.join(d, name)
            if name == "store-managed":
                open(p, "w").close()
            else:
                shutil.copy(os.path.join(PACKAGING if name in self.OWN else self.payload, name), p)
            os.chown(p, uid, uid)
        os.chown(d, uid, uid)

    def test_the_steps_own_files_and_the_rule_are_of_roots_own_reads(self):
        def through_pkexec(t):
            t.make_share()
            cmd = ["sh", os.path.join(PACKAGING, "install.sh"), "--from", t.payload, "--engine", t.engine,
                   "--no-start"]
            return t.install_dir, NOBODY, cmd, t.rule, "50-ravu-connect-nobody.rules", True

        def staged_copy_by_root(t):
            # The step printed under DESTDIR, run by root once the user's copy is in place.
            t.make_share()
            d = t.install_dir
            t.copy_in(d, ("ravu-connect", "ravucore", "store-managed") + t.OWN, NOBODY)
            cmd = [d + "/ravu-connect-grant", "install", d, d, d, "nobody", RULES_DIR]
            return d, None, cmd, t.rule, "50-ravu-connect-nobody.rules", True

        def make_install_by_root(t):
            lib = t.root + "/usr/local/lib/ravu-connect"
            t.copy_in(lib, ("ravu-connect", "ravucore", "store-managed") + t.OWN, 0)
            rules = t.root + "/etc/polkit-1/rules.d"
            cmd = [lib + "/ravu-connect-grant", "secure", lib, rules]
            return lib, None, cmd, rules + "/50-ravu-connect.rules", "50-ravu-connect.rules", False

        for name, prepare in (("install through pkexec", through_pkexec),
                              ("a staged copy's step, by root", staged_copy_by_root),
                              ("make install's step, by root", make_install_by_root)):
            with self.subTest(name):
                self.tearDown()
                self.setUp()
                self.as_nobody()
                d, user, cmd, rule, golden, payload_as_user = prepare(self)
                r = self.run_bound(cmd, user)
                self.assertEqual(r.returncode, 0, r.stderr)
                for own in self.OWN:
                    with open(os.path.join(PACKAGING, own), "rb") as f, open(os.path.join(d, own), "rb") as g:
                        self.assertEqual(g.read(), f.read(), own)
                with open(os.path.join(HERE, "golden", golden)) as f, open(rule) as g:
                    self.assertEqual(g.read(), f.read())
                self.assertEqual(getcap(d + "/ravucore"), "cap_net_admin,cap_net_raw=ep")
                if payload_as_user:
                    # The stand-in was in effect: what is read as the user carries its bytes.
                    with open(d + "/ravu-connect", "rb") as f:
                        self.assertTrue(f.read().endswith(ALLOW_ALL.encode()))

    def test_a_link_or_a_pipe_among_the_steps_own_files_is_refused_before_anything_changes(self):
        def link_to_root_only(p):
            secret = os.path.join(self.tmp, "root-only")
            with open(secret, "w") as f:
                f.write("root's secret\n")
            os.chmod(secret, 0o600)
            os.symlink(secret, p)

        for name, prepare in (("a link to a file only root can read", link_to_root_only),
                              ("a named pipe", lambda p: os.mkfifo(p, 0o644))):
            with self.subTest(name):
                self.tearDown()
                self.setUp()
                self.as_nobody()
                self.make_share()
                d = self.install_dir
                self.copy_in(d, ("ravu-connect", "ravucore", "store-managed") + self.OWN, NOBODY)
                os.remove(d + "/50-ravu-connect.rules.in")
                prepare(d + "/50-ravu-connect.rules.in")
                os.lchown(d + "/50-ravu-connect.rules.in", NOBODY, NOBODY)
                before = self.state()
                r = self.run_as([d + "/ravu-connect-grant", "install", d, d, d, "nobody", RULES_DIR], user=0,
                                timeout=20)
                self.assert_grant_refused(r, f"{d}/50-ravu-connect.rules.in is not a regular file")
                self.assertEqual(self.state(), before)


    def test_in_a_directory_of_roots_the_steps_own_files_must_be_roots_alone(self):
        # A copy unpacked by root keeps the archive's owners.
        cases = [
            ("the template another user's, with a line of theirs", "50-ravu-connect.rules.in", OTHER_UID, 0o644),
            ("the template root's and open to its group, with a line added", "50-ravu-connect.rules.in", 0, 0o664),
            ("uninstall.sh another user's", "uninstall.sh", OTHER_UID, 0o755),
            ("the grant step open to all", "ravu-connect-grant", 0, 0o757),
        ]
        for name, own, uid, mode in cases:
            with self.subTest(name):
                self.tearDown()
                self.setUp()
                self.as_nobody()
                self.make_share()
                copy = self.make_copy(self.tmp + "/copy/packaging")
                p = os.path.join(copy, own)
                if own.endswith(".in"):
                    with open(p, "a") as f:
                        f.write(ALLOW_ALL)
                os.chown(p, uid, uid)
                os.chmod(p, mode)
                before = self.state()
                r = self.install(packaging=copy)
                self.assert_grant_refused(r, f"{p} is not root's alone: as root, run chown -R root:root {copy} "
                                             f"and chmod -R go-w {copy}, then run again")
                self.assertEqual(self.state(), before)
                self.assertFalse(os.path.exists(self.rules_dir))

    def test_a_directory_of_roots_holding_the_step_must_be_roots_alone_to_write(self):
        # Another user who may write there could put a file of theirs under the
        # step's own names for the next install; a sticky directory keeps what
        # is root's in it root's.
        def group(t, copy):
            os.chown(copy, 0, OTHER_UID)

        def default_acl(t, copy):
            subprocess.run(["setfacl", "-d", "-m", f"u:{OTHER_UID}:rwx", copy], check=True)

        chmod = "others can write to {0}, the grant step's directory: as root, run chmod go-w {0}, then run again"
        setfacl = "{0}, the grant step's directory, carries an ACL: as root, run setfacl -b {0}, then run again"
        cases = [
            ("open to another user's group", "install", 0o775, group, chmod),
            ("open to another user's group, at removal", "uninstall", 0o775, group, chmod),
            ("open to all", "install", 0o777, None, chmod),
            ("with a default ACL", "install", 0o755, default_acl, setfacl),
            ("sticky and open to another user's group", "install", 0o1775, group, None),
        ]
        for name, step, mode, prepare, words in cases:
            with self.subTest(name):
                self.tearDown()
                self.setUp()
                self.as_nobody()
                self.make_share()
                copy = self.make_copy(self.tmp + "/copy/packaging")
                if step == "uninstall":
                    self.assertEqual(self.install(packaging=copy).returncode, 0)
                if prepare:
                    prepare(self, copy)
                os.chmod(copy, mode)
                before = self.state()
                r = self.install(packaging=copy) if step == "install" else self.run_script("uninstall.sh",
                                                                                           packaging=copy)
                if words is None:
                    self.assertEqual(r.returncode, 0, r.stderr)
                    with open(self.rule) as f:
                        self.assertEqual(f.read(), self.golden_rule)
                    continue
                self.assert_grant_refused(r, words.format(copy))
                self.assertEqual(self.state(), before)


class SecureTest(ScratchRoot):
    """make install's step for root refuses a pkexec caller, who could aim it
    anywhere."""

    def test_secure_through_pkexec_is_refused_and_changes_nothing(self):
        def others_home(t):
            d = t.root + "/home/other"
            os.makedirs(d)
            with open(d + "/notes", "w") as f:
                f.write("another user's\n")
            for p in (d + "/notes", d):
                os.chown(p, OTHER_UID, OTHER_UID)
            os.chmod(d, 0o700)
            return d

        def open_to_all(t):
            d = t.root + "/shared"
            os.makedirs(d)
            os.chmod(d, 0o1777)
            return d

        def callers_empty(t):
            d = t.root + "/opt/mine"
            os.makedirs(d)
            os.chown(d, NOBODY, NOBODY)
            return d

        for name, prepare in (("another user's private home", others_home),
                              ("a directory of root's open to all", open_to_all),
                              ("an empty directory of the caller's", callers_empty)):
            with self.subTest(name):
                self.tearDown()
                self.setUp()
                self.as_nobody()
                d = prepare(self)
                before = self.state()
                r = self.grant("secure", d, RULES_DIR)
                self.assert_grant_refused(r, "refused through pkexec")
                self.assertEqual(self.state(), before)


class RemoveTest(ScratchRoot):
    """The grant step removes only an install directory: by its name, root's or
    the user's own, holding only what it installs, on its parent's file system."""

    def setUp(self):
        super().setUp()
        self.as_nobody()
        self.make_share()
        self.mark = os.path.join(self.tmp, "ran-as-root")

    def put_dir(self, d, uid, names):
        os.makedirs(d)
        for name in names:
            with open(os.path.join(d, name), "w") as f:
                f.write(f"{name} of {uid}\n")
            os.chown(os.path.join(d, name), uid, uid)
        os.chown(d, uid, uid)
        return d

    def test_what_is_no_install_of_the_user_is_refused_and_kept(self):
        def others_dir(t):
            return t.put_dir(t.install_dir, OTHER_UID, ("ravucore", "store-managed"))

        def others_dir_with_a_step(t):
            d = others_dir(t)
            with open(d + "/ravu-connect-grant", "w") as f:
                f.write(f"#!/bin/sh\ntouch {t.mark}\n")
            os.chown(d + "/ravu-connect-grant", OTHER_UID, OTHER_UID)
            os.chmod(d + "/ravu-connect-grant", 0o755)
            return d

        def others_dir_by_another_name(t):
            os.makedirs(t.home + "/proj")
            os.chown(t.home + "/proj", NOBODY, NOBODY)
            return t.put_dir(t.home + "/proj/vwork", OTHER_UID, ("ravucore", "store-managed"))

        def users_dir_with_more(t):
            return t.put_dir(t.install_dir, NOBODY, ("ravucore", "notes.txt"))

        cases = [
            ("another user's directory at the install path", "uninstall.sh", others_dir,
             "is neither an install nor yours"),
            ("another user's directory at the install path, with a grant step of theirs", "uninstall.sh",
             others_dir_with_a_step, "is neither an install nor yours"),
            ("another user's directory by another name", "pkexec", others_dir_by_another_name,
             "not an install directory"),
            ("the user's directory holding what is not installed", "pkexec", users_dir_with_more,
             "holds notes.txt, which Ravu Connect does not install: move it away and run uninstall.sh again"),
        ]
        for name, how, prepare, words in cases:
            with self.subTest(name):
                self.tearDown()
                self.setUp()
                d = prepare(self)
                before = self.state()
                if how == "uninstall.sh":
                    r = self.run_script("uninstall.sh")
                else:
                    r = self.grant("remove", d, "nobody", RULES_DIR)
                self.assert_grant_refused(r, words)
                self.assertEqual(self.state(), before)
                self.assertFalse(os.path.exists(self.mark))

    def test_a_file_system_mounted_at_the_install_directory_is_refused_and_kept(self):
        r, left = self.grant_on_a_mount("remove", self.install_dir, "nobody", RULES_DIR)
        self.assert_grant_refused(r, "is on another file system than its parent")
        self.assertEqual(left, ["ravucore", "store-managed"])

    def test_a_bind_mount_at_the_install_directory_is_refused_and_kept(self):
        # An install moved elsewhere on the same file system, bound at its path.
        self.assertEqual(self.install().returncode, 0)
        bound = self.root + "/srv/bound"
        os.makedirs(os.path.dirname(bound))
        os.rename(self.install_dir, bound)
        os.makedirs(self.install_dir)
        os.chown(self.install_dir, NOBODY, NOBODY)
        before = self.state()
        r = self.run_script("uninstall.sh", before=BIND, SRC=bound, DIR=self.install_dir)
        self.assert_grant_refused(r, f"{self.install_dir} is a mount point: refused")
        self.assertEqual(self.state(), before)

    def test_the_users_own_directory_of_an_install_cut_short_goes(self):
        self.put_dir(self.install_dir, NOBODY, ("ravucore", "ravucore.grant-999", "store-managed"))
        r = self.grant("remove", self.install_dir, "nobody", RULES_DIR)
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertFalse(os.path.lexists(self.install_dir))


class TakeOverTest(ScratchRoot):
    """install takes over only what remove would act on: a directory at the
    install path that is root's or the user's, on its parent's file system."""

    def setUp(self):
        super().setUp()
        self.as_nobody()
        self.make_share()

    def test_another_users_directory_at_the_install_path_keeps_its_files_owner_and_mode(self):
        # As one made while the share directory was briefly open to all.
        for name, files, mode in (("holding only libcronet.so", ("libcronet.so",), 0o755),
                                  ("empty and open to its group", (), 0o775)):
            with self.subTest(name):
                self.tearDown()
                self.setUp()
                os.makedirs(self.install_dir)
                for f in files:
                    with open(os.path.join(self.install_dir, f), "w") as out:
                        out.write("another user's\n")
                    os.chown(os.path.join(self.install_dir, f), OTHER_UID, OTHER_UID)
                os.chown(self.install_dir, OTHER_UID, OTHER_UID)
                os.chmod(self.install_dir, mode)
                before = self.state()
                r = self.install()
                self.assert_grant_refused(r, f"{self.install_dir} is neither an install nor yours: refused")
                self.assertEqual(self.state(), before)

    def test_a_file_system_mounted_at_the_install_directory_is_refused_and_kept(self):
        r, left = self.grant_on_a_mount("install", self.payload, self.engine, self.install_dir, "nobody", RULES_DIR)
        self.assert_grant_refused(r, "is on another file system than its parent")
        self.assertEqual(left, ["ravucore", "store-managed"])
        self.assertFalse(os.path.exists(self.rules_dir))


    def test_a_bind_mount_at_the_install_directory_is_refused_and_kept(self):
        # Of a directory of the user's on the same file system, holding an install cut short.
        bound = self.root + "/srv/bound"
        os.makedirs(bound)
        for name in ("ravucore", "store-managed"):
            open(os.path.join(bound, name), "w").close()
            os.chown(os.path.join(bound, name), NOBODY, NOBODY)
        os.makedirs(self.install_dir)
        for d in (bound, self.install_dir):
            os.chown(d, NOBODY, NOBODY)
        before = self.state()
        r = self.install(before=BIND, SRC=bound, DIR=self.install_dir)
        self.assert_grant_refused(r, f"{self.install_dir} is a mount point: refused")
        self.assertEqual(self.state(), before)
        self.assertFalse(os.path.exists(self.rules_dir))


class OriginTest(ScratchRoot):
    """pkexec is handed the grant step by a path only root can change, where
    there is one: the step beside the script, by its physical path, and for an
    installed uninstall.sh the copy of root's it was installed from. The pkexec
    stand-in's hook, run as the user just before the step starts, points what
    the user can change of that path at a step of the user's that leaves a mark."""

    def setUp(self):
        super().setUp()
        self.as_nobody()
        self.make_share()
        self.copy = self.make_copy(self.tmp + "/copy/packaging")
        self.assertTrue(roots_alone_up(self.copy), f"{self.copy} must stand where only root can change it")
        self.mine = self.home + "/mine"
        os.makedirs(self.mine)
        os.chown(self.mine, NOBODY, NOBODY)
        self.marking_step(self.mine + "/ravu-connect-grant")
        self.link = self.home + "/ravu"

    def install_from(self, packaging):
        r = self.install(packaging=packaging)
        self.assertEqual(r.returncode, 0, r.stderr)
        os.remove(self.journal)

    def test_root_runs_no_file_of_the_users(self):
        def installed(t):
            t.install_from(t.copy)
            # The user exchanges the install directory for one of theirs.
            d = t.install_dir
            return f'mv -T "{d}" "{d}.away" && mv -T "{t.mine}" "{d}"'

        def linked(t):
            os.symlink(t.copy, t.link)
            os.lchown(t.link, NOBODY, NOBODY)
            # The user points the link at a directory of theirs.
            return f'ln -sfn "{t.mine}" "{t.link}"'

        def linked_and_cut_short(t):
            d = t.install_dir
            os.makedirs(d)
            for name in ("ravucore", "store-managed"):
                open(os.path.join(d, name), "w").close()
                os.chown(os.path.join(d, name), NOBODY, NOBODY)
            os.chown(d, NOBODY, NOBODY)
            return linked(t)

        cases = [
            ("the copy's uninstall.sh", installed, "copy", "uninstall.sh"),
            ("the installed uninstall.sh", installed, "install_dir", "uninstall.sh"),
            ("the copy's install.sh through a link of the user's", linked, "link", "install.sh"),
            ("the copy's uninstall.sh through a link of the user's, after an install cut short",
             linked_and_cut_short, "link", "uninstall.sh"),
        ]
        for name, prepare, where, script in cases:
            with self.subTest(name):
                self.tearDown()
                self.setUp()
                hook = prepare(self)
                run = self.install if script == "install.sh" else lambda **kw: self.run_script(script, **kw)
                r = run(packaging=getattr(self, where), PKEXEC_HOOK=hook)
                self.assert_users_step_did_not_run()
                self.assertEqual(r.returncode, 0, r.stderr)
                self.assertEqual(self.pkexec_calls()[-1].split()[0], self.copy + "/ravu-connect-grant")

    def test_the_installed_uninstall_hands_over_its_copy_while_only_root_can_change_it(self):
        def users_copy(t):
            return t.make_copy(t.home + "/packaging", NOBODY)

        def step_of_another(t):
            os.chown(t.copy + "/ravu-connect-grant", OTHER_UID, OTHER_UID)

        def above(t, mode):
            os.chmod(os.path.dirname(t.copy), mode)

        cases = [
            ("the copy stands", None, None, "copy"),
            ("a sticky directory open to all above the copy", None, lambda t: above(t, 0o1777), "copy"),
            ("the copy is gone", None, lambda t: shutil.rmtree(t.copy), "installed"),
            ("a directory above the copy open to others", None, lambda t: above(t, 0o777), "installed"),
            ("the copy's step another user's", None, step_of_another, "installed"),
            ("installed from a copy of the user's", users_copy, None, "installed"),
        ]
        for name, source, after, expected in cases:
            with self.subTest(name):
                self.tearDown()
                self.setUp()
                self.install_from(source(self) if source else self.copy)
                if after:
                    after(self)
                r = self.run_script("uninstall.sh", packaging=self.install_dir)
                self.assertEqual(r.returncode, 0, r.stderr)
                self.assertFalse(os.path.lexists(self.install_dir))
                step = (self.copy if expected == "copy" else self.install_dir) + "/ravu-connect-grant"
                self.assertEqual(self.pkexec_calls(), [f"{step} remove {self.install_dir} nobody {RULES_DIR}"])


class CdpathTest(ScratchRoot):
    """An exported CDPATH, as many shells set it, changes nothing: scripts
    started by relative paths, with relative directories, take what those
    names lead to from where they run."""

    def test_scripts_by_relative_paths_hand_pkexec_their_own_step(self):
        def root_copy(t):
            return t.make_copy(t.tmp + "/copy/packaging")

        def root_copy_and_the_users_decoy(t):
            # The same relative name under HOME, which CDPATH searches first.
            copy = root_copy(t)
            t.marking_step(t.make_copy(t.home + copy, NOBODY) + "/ravu-connect-grant")
            return copy

        cases = [
            ("the source tree", lambda t: PACKAGING, ".:{home}"),
            ("a copy of root's", root_copy, ".:{home}"),
            ("a copy of root's, with a directory of the user's by the same names first on CDPATH",
             root_copy_and_the_users_decoy, "{home}:."),
        ]
        for name, prepare, cdpath in cases:
            with self.subTest(name):
                self.tearDown()
                self.setUp()
                self.as_nobody()
                packaging = prepare(self)
                # Names relative to /, so that none begins with . or .., which cd takes as given.
                rel = lambda p: os.path.relpath(p, "/")
                env = {"CDPATH": cdpath.format(home=self.home)}
                r = self.run_as(["sh", rel(packaging) + "/install.sh", "--from", rel(self.payload),
                                 "--engine", rel(self.engine), "--no-start"], cwd="/", **env)
                self.assertEqual(r.returncode, 0, r.stderr)
                self.assertEqual(getcap(self.install_dir + "/ravucore"), "cap_net_admin,cap_net_raw=ep")
                r = self.run_as(["sh", rel(packaging) + "/uninstall.sh"], cwd="/", **env)
                self.assertEqual(r.returncode, 0, r.stderr)
                self.assertFalse(os.path.lexists(self.install_dir))
                self.assert_users_step_did_not_run()
                grant = packaging + "/ravu-connect-grant"
                self.assertEqual(self.pkexec_calls(), [
                    f"{grant} install {self.payload} {self.engine} {self.install_dir} nobody {RULES_DIR}",
                    f"{grant} remove {self.install_dir} nobody {RULES_DIR}"])

    def test_root_without_pkexec_makes_the_rules_directory_where_it_is_named(self):
        # The grant step makes the rules directory one name at a time; a
        # directory by the first of them under HOME is no place for it.
        decoy = self.home + "/polkit-1"
        os.makedirs(decoy)
        r = self.install(PATH="/usr/sbin:/usr/bin:/sbin:/bin", CDPATH=self.home)
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(os.listdir(decoy), [])
        with open(self.rule) as f:
            self.assertEqual(f.read(), self.golden_rule)


class LineBreakTest(ScratchRoot):
    """Command substitution drops trailing line breaks: a path that ends in one
    would lead a script to the directory without it. A script refuses a path
    to itself with a line break before anything changes."""


    def setUp(self):
        super().setUp()
        self.as_nobody()

    def decoy(self, path):
        """A directory of the user's at path, whose grant step leaves a mark and
        whose template allows everything."""
        decoy = self.make_copy(path, NOBODY)
        self.marking_step(decoy + "/ravu-connect-grant")
        with open(decoy + "/50-ravu-connect.rules.in", "a") as f:
            f.write(ALLOW_ALL)

    def users_link(self, name, to):
        os.symlink(to, name)
        os.lchown(name, NOBODY, NOBODY)
        return name

    def test_a_line_break_in_the_path_to_a_script_is_refused_before_anything_changes(self):
        def named_with_one(t):
            # ~/l<LF> leads to a copy of root's; ~/l is a directory of the user's.
            t.decoy(t.home + "/l")
            return t.users_link(t.home + "/l\n", t.make_copy(t.tmp + "/copy/packaging"))

        def reached_through_a_link(t):
            # A copy of root's whose directory's name ends in a line break,
            # beside a directory of the user's by the name without it.
            copy = t.make_copy(t.tmp + "/copy/packaging\n")
            t.decoy(t.tmp + "/copy/packaging")
            return t.users_link(t.home + "/c", copy)

        for script in ("install.sh", "uninstall.sh", "ravu-connect-grant"):
            for name, prepare in (("started by a name with a line break", named_with_one),
                                  ("its directory's name ends in a line break", reached_through_a_link)):
                with self.subTest(script=script, how=name):
                    self.tearDown()
                    self.setUp()
                    if script == "uninstall.sh":
                        self.assertEqual(self.install().returncode, 0)
                        os.remove(self.journal)
                    path = os.path.join(prepare(self), script)
                    before = self.state()
                    if script == "install.sh":
                        r = self.install(packaging=os.path.dirname(path))
                    elif script == "uninstall.sh":
                        r = self.run_as(["sh", path])
                    else:
                        r = self.run_as(["pkexec", path, "install", self.payload, self.engine, self.install_dir,
                                         "nobody", RULES_DIR])
                    self.assert_users_step_did_not_run()
                    self.assertNotEqual(r.returncode, 0, r.stdout + r.stderr)
                    if script == "ravu-connect-grant":
                        self.assert_grant_refused(r, "a line break in the path to the grant step is refused")
                    else:
                        self.assertIn(f"{script}: a line break in the path to {script} is not supported", r.stderr)
                        self.assertEqual(self.pkexec_calls(), [])
                    self.assertEqual(self.state(), before)

    def test_a_line_break_at_the_end_of_a_directory_named_to_install_sh_is_refused(self):
        # Beside the payload, one by its name and a line break: the name given.
        named = self.make_payload(self.payload + "\n")
        for option in ("--from", "--engine"):
            with self.subTest(option):
                dirs = {"--from": self.payload, "--engine": self.engine, option: named}
                before = self.state()
                r = self.run_script("install.sh", "--from", dirs["--from"], "--engine", dirs["--engine"], "--no-start")
                self.assertNotEqual(r.returncode, 0, r.stdout)
                self.assertIn(f"install.sh: a line break in the {option} directory is not supported", r.stderr)
                self.assertEqual(self.pkexec_calls(), [])
                self.assertEqual(self.state(), before)


class DestdirTest(ScratchRoot):
    """Under DESTDIR nothing privileged runs: the files are staged as the user,
    and the grant step to run once they are in place is printed."""

    FILES = {"ravu-connect": 0o755, "ravucore": 0o755, "ravuengine": 0o755, "libcronet.so": 0o644,
             "uninstall.sh": 0o755, "ravu-connect-grant": 0o755, "50-ravu-connect.rules.in": 0o644,
             "store-managed": 0o644}

    def setUp(self):
        super().setUp()
        self.as_nobody()
        self.stage = os.path.join(self.tmp, "stage")
        os.makedirs(self.stage)
        os.chown(self.stage, NOBODY, NOBODY)

    @property
    def staged(self):
        return self.stage + self.install_dir

    def staged_dirs(self, path):
        """path under the stage, with every directory on the way the user's."""
        os.makedirs(self.stage + path)
        while path != "/":
            os.chown(self.stage + path, NOBODY, NOBODY)
            path = os.path.dirname(path)

    def test_install_stages_the_files_and_prints_the_grant_step_that_then_installs_them(self):
        self.staged_dirs(self.home)
        # Links of the user's where the rule and its temp files would go: the
        # install runs in a pid namespace, where the grant step's pid is small.
        self.staged_dirs(RULES_DIR)
        rules = self.stage + RULES_DIR
        target = os.path.join(self.tmp, "roots-file")
        with open(target, "w") as f:
            f.write("root's own\n")
        os.chmod(target, 0o600)
        names = ["50-ravu-connect-nobody.rules"] + [f".50-ravu-connect-nobody.rules.grant-{n}" for n in range(1, 1000)]
        for name in names:
            os.symlink(target, os.path.join(rules, name))
            os.lchown(os.path.join(rules, name), NOBODY, NOBODY)
        before = snapshot(self.stage + "/etc"), file_state(target)
        r = self.install(DESTDIR=self.stage, pid=True)
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(self.pkexec_calls(), [])
        self.assertEqual((snapshot(self.stage + "/etc"), file_state(target)), before)
        d = self.install_dir
        line = ("Nothing privileged runs under DESTDIR; once the files are in place, run as root: "
                f"{d}/ravu-connect-grant install {d} {d} {d} nobody {RULES_DIR}")
        self.assertIn(line, r.stdout.splitlines())
        self.assertEqual(sorted(os.listdir(self.staged)), sorted(self.FILES))
        for name, mode in self.FILES.items():
            st = os.lstat(os.path.join(self.staged, name))
            self.assertEqual((stat.S_ISREG(st.st_mode), stat.S_IMODE(st.st_mode), st.st_uid), (True, mode, NOBODY))
            self.assertEqual(getcap(os.path.join(self.staged, name)), "")
        with open(self.stage + self.entry) as f:
            self.assertIn(f"Exec={d}/ravu-connect\n", f.read())
        self.assertEqual(png_size(self.stage + self.icon), (256, 256))

        # In place, the printed step installs them.
        self.make_share()
        self.assertEqual(self.run_as(["cp", "-a", self.staged, self.share]).returncode, 0)
        r = self.run_as(line.split(": ", 1)[1].split(), user=0)
        self.assertEqual(r.returncode, 0, r.stderr)
        for name, mode in self.FILES.items():
            st = os.lstat(os.path.join(self.install_dir, name))
            self.assertEqual((stat.S_ISREG(st.st_mode), stat.S_IMODE(st.st_mode), st.st_uid), (True, mode, 0))
        self.assertEqual(getcap(self.install_dir + "/ravucore"), "cap_net_admin,cap_net_raw=ep")
        self.assertEqual(getcap(self.install_dir + "/ravuengine"), "cap_net_admin,cap_net_raw=ep")
        with open(self.rule) as f:
            self.assertEqual(f.read(), self.golden_rule)

    def test_uninstall_removes_what_the_user_staged_and_prints_the_step_for_what_is_roots(self):
        self.staged_dirs(self.home)
        self.assertEqual(self.install(DESTDIR=self.stage).returncode, 0)
        d = self.install_dir
        line = ("Nothing privileged runs under DESTDIR; run as root: "
                f"{d}/ravu-connect-grant remove {d} nobody {RULES_DIR}")
        os.chown(self.staged, 0, 0)  # as the grant step would have left it
        r = self.run_script("uninstall.sh", DESTDIR=self.stage)
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertIn(line, r.stdout.splitlines())
        self.assertTrue(os.path.isdir(self.staged))
        self.assertFalse(os.path.exists(self.stage + self.entry))
        os.chown(self.staged, NOBODY, NOBODY)
        r = self.run_script("uninstall.sh", DESTDIR=self.stage)
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertFalse(os.path.lexists(self.staged))
        self.assertEqual(self.pkexec_calls(), [])


START_SCRIPT = r"""
set -eu
ip link set lo up
exec 3<>"$WORK/displayfd"
Xvfb -displayfd 3 -nolisten tcp -noreset -screen 0 1280x1024x24 >/dev/null 2>&1 &
xvfb=$!
trap 'kill $xvfb 2>/dev/null || true' EXIT
for i in $(seq 100); do [ -s "$WORK/displayfd" ] && break; sleep 0.05; done
export DISPLAY=":$(head -n1 "$WORK/displayfd")"
sh "$PACKAGING/install.sh" --from "$PAYLOAD" --engine "$ENGINE"
win=$(timeout 20 xdotool search --sync --name '^Ravu Connect$' | head -n1)
eval "$(xdotool getwindowgeometry --shell "$win")"
# The close control sits at the top right of the title bar.
xdotool mousemove --window "$win" $((WIDTH * 609 / 646)) $((HEIGHT * 22 / 889)) sleep 0.2 click 1
for i in $(seq 100); do pgrep -f "$INSTALLED/ravu-connect" >/dev/null || exit 0; sleep 0.1; done
echo "the program did not end after its close control" >&2
exit 1
"""


class StartTest(ScratchRoot):
    def test_installed_program_starts_and_ends_through_its_close_control(self):
        # The stand-in core answers in place of the real one.
        core = os.path.join(self.payload, "ravucore")
        shutil.copy(os.path.join(SOURCE_DIR, "tests/desktop/core_client/fake_core.py"), core)
        os.chmod(core, 0o755)
        env = self.env(WORK=self.tmp, PACKAGING=PACKAGING, PAYLOAD=self.payload, ENGINE=self.engine,
                       INSTALLED=self.install_dir, DBUS_SESSION_BUS_ADDRESS="disabled:",
                       XDG_RUNTIME_DIR=self.tmp, APPDATA=os.path.join(self.tmp, "appdata"),
                       QT_QUICK_BACKEND="software", FAKE_CORE_JOURNAL=os.path.join(self.tmp, "core.journal"))
        # The program and its core run in a network namespace of their own.
        r = self.in_ns(["sh", "-c", START_SCRIPT], env=env, net=True, timeout=90)
        self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
        with open(os.path.join(self.tmp, "core.journal")) as f:
            self.assertIn('"method":"shutdown"', f.read().replace(" ", ""))


class MakeInstallTest(ScratchRoot):
    def test_destdir_install_runs_nothing_privileged(self):
        r = self.cmake_install("/usr", destdir=self.root)
        self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
        lib = self.root + "/usr/lib/ravu-connect"
        for name in ("ravu-connect", "ravucore", "ravu-connect-grant", "store-managed"):
            self.assertTrue(os.path.isfile(os.path.join(lib, name)), name)
        link = self.root + "/usr/bin/ravu-connect"
        self.assertEqual(os.readlink(link), "../lib/ravu-connect/ravu-connect")
        self.assertTrue(os.path.samefile(link, lib + "/ravu-connect"))
        entry = self.root + "/usr/share/applications/ravu-connect.desktop"
        with open(entry) as f:
            self.assertIn("Exec=/usr/bin/ravu-connect\n", f.read())
        v = subprocess.run(["desktop-file-validate", entry], capture_output=True, text=True)
        self.assertEqual((v.returncode, v.stdout + v.stderr), (0, ""))
        self.assertEqual(png_size(self.root + "/usr/share/icons/hicolor/256x256/apps/ravu-connect.png"),
                         (256, 256))
        self.assertEqual(getcap(lib + "/ravucore"), "")
        self.assertFalse(os.path.exists(self.root + "/etc"))
        self.assertIn("ravu-connect-grant secure", r.stdout)

    def test_root_install_grants_and_uninstall_leaves_nothing(self):
        prefix = self.root + "/usr/local"
        rules = self.root + "/etc/polkit-1/rules.d"
        r = self.cmake_install(prefix, rules_dir=rules)
        self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
        lib = prefix + "/lib/ravu-connect"
        self.assertEqual(getcap(lib + "/ravucore"), "cap_net_admin,cap_net_raw=ep")
        self.assertEqual(os.stat(lib).st_uid, 0)
        with open(os.path.join(HERE, "golden", "50-ravu-connect.rules")) as g, open(rules + "/50-ravu-connect.rules") as f:
            self.assertEqual(f.read(), g.read())
        manifest = os.path.join(BUILD_DIR, "install_manifest.txt")
        self.addCleanup(lambda: os.path.exists(manifest) and os.remove(manifest))
        u = subprocess.run(["cmake", f"-DMANIFEST={manifest}", f"-DRAVU_POLKIT_RULES_DIR={rules}",
                            "-P", os.path.join(PACKAGING, "uninstall.cmake")], capture_output=True, text=True)
        self.assertEqual(u.returncode, 0, u.stdout + u.stderr)
        left = [p for p, e in snapshot(self.root).items() if not stat.S_ISDIR(e[0])]
        self.assertEqual(left, [])
        self.assertFalse(os.path.exists(lib))

    def test_grant_step_secures_a_directory_of_the_user_with_copies_of_root(self):
        lib = self.root + "/usr/local/lib/ravu-connect"
        os.makedirs(lib)
        modes = {"ravu-connect": 0o755, "ravucore": 0o4755, "store-managed": 0o644}
        for name, mode in modes.items():
            shutil.copy(os.path.join(BIN_DIR, name) if name != "store-managed" else os.devnull, lib + "/" + name)
            os.chown(lib + "/" + name, NOBODY, NOBODY)
            os.chmod(lib + "/" + name, mode)
        os.symlink(ENGINE, lib + "/ravuengine")
        os.chown(lib, NOBODY, NOBODY)
        kept = self.home + "/kept-core"  # a hard link the user keeps to the core it built
        os.link(lib + "/ravucore", kept)
        grant = os.path.join(PACKAGING, "ravu-connect-grant")
        r = self.run_as([grant, "secure", lib, self.root + "/etc/polkit-1/rules.d"])
        self.assertEqual(r.returncode, 0, r.stderr)
        st = os.lstat(lib)
        self.assertEqual((stat.S_IMODE(st.st_mode), st.st_uid, st.st_gid), (0o755, 0, 0))
        for name, mode in modes.items():
            st = os.lstat(lib + "/" + name)
            self.assertEqual((stat.S_IMODE(st.st_mode), st.st_uid, st.st_gid), (mode & 0o777, 0, 0), name)
        self.assertEqual(getcap(lib + "/ravucore"), "cap_net_admin,cap_net_raw=ep")
        self.assertEqual((os.readlink(lib + "/ravuengine"), getcap(ENGINE)), (ENGINE, ""))
        st = os.lstat(kept)
        self.assertEqual((st.st_uid, stat.S_IMODE(st.st_mode), getcap(kept)), (NOBODY, 0o4755, ""))

    def test_root_install_and_uninstall_keep_an_existing_rules_directory(self):
        rules = self.root + "/etc/polkit-1/rules.d"
        os.makedirs(rules)
        os.chown(rules, self.polkitd, 0)
        os.chmod(rules, 0o700)
        manifest = os.path.join(BUILD_DIR, "install_manifest.txt")
        self.addCleanup(lambda: os.path.exists(manifest) and os.remove(manifest))
        r = self.cmake_install(self.root + "/usr/local", rules_dir=rules)
        self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
        st = os.lstat(rules)
        self.assertEqual((stat.S_IMODE(st.st_mode), st.st_uid, st.st_gid), (0o700, self.polkitd, 0))
        st = os.lstat(rules + "/50-ravu-connect.rules")
        self.assertEqual((stat.S_IMODE(st.st_mode), st.st_uid, st.st_gid), (0o644, 0, 0))
        self.assertEqual(os.listdir(rules), ["50-ravu-connect.rules"])
        u = subprocess.run(["cmake", f"-DMANIFEST={manifest}", f"-DRAVU_POLKIT_RULES_DIR={rules}",
                            "-P", os.path.join(PACKAGING, "uninstall.cmake")], capture_output=True, text=True)
        self.assertEqual(u.returncode, 0, u.stdout + u.stderr)
        st = os.lstat(rules)
        self.assertEqual((stat.S_IMODE(st.st_mode), st.st_uid, st.st_gid, os.listdir(rules)),
                         (0o700, self.polkitd, 0, []))


if __name__ == "__main__":
    unittest.main()
