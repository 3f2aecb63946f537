"""config.ini as the user left it, on the real program: a read-only, a linked and a private file,
a program folder that cannot be written and one whose path holds a backslash; a folder that other
users may write, with their links and a FIFO planted in it; a web module another user may change."""
import hashlib
import os
import stat
import subprocess
import time
import unittest

from desktop import DesktopTest, Quarvel, gbk

CONFIG = gbk("[system]\r\nTrans=40\r\nButton1Caption=预设\r\n")
# CONFIG after quit has written the three switches as they are shown.
AFTER_QUIT = gbk("[system]\r\nTrans=40\r\nButton1Caption=预设\r\nOnTop=yes\r\nMonitorClip=no\r\n")


def mode(path):
    return stat.S_IMODE(os.lstat(path).st_mode)


class ConfigFileTest(DesktopTest):
    def run_and_quit(self, folder):
        q = Quarvel(self.desktop, folder=folder)
        q.start()
        self.assertEqual(q.quit_from_tray(), 0)
        self.assertEqual(q.unexpected_stderr(), [])
        return q

    @staticmethod
    def written_files(folder):
        """What the program left in its folder beside its own files: no temporary file stays."""
        return sorted(set(os.listdir(folder)) - {"quarvel", "quarvel-web.so"})

    def test_read_only_linked_and_private_files_stay_as_they_are(self):
        root = self.desktop.root
        # Read-only: left exactly as it is, though root could write it and the folder is writable.
        folder = os.path.join(root, "readonly")
        os.makedirs(folder)
        path = os.path.join(folder, "config.ini")
        with open(path, "wb") as f:
            f.write(gbk("[system]\r\nTrans=60\r\n"))
        os.chmod(path, 0o444)
        self.run_and_quit(folder)
        with open(path, "rb") as f:
            self.assertEqual(f.read(), gbk("[system]\r\nTrans=60\r\n"))
        self.assertEqual(mode(path), 0o444)
        self.assertEqual(self.written_files(folder), ["PelloretBox.ini", "config.ini"])

        # Linked: written through to the link's target; the link stays a link.
        folder = os.path.join(root, "linked")
        settings = os.path.join(root, "settings")
        os.makedirs(folder)
        os.makedirs(settings)
        target = os.path.join(settings, "quarvel.ini")
        with open(target, "wb") as f:
            f.write(gbk("[system]\r\nTrans=80\r\n"))
        os.symlink("../settings/quarvel.ini", os.path.join(folder, "config.ini"))
        self.run_and_quit(folder)
        self.assertTrue(os.path.islink(os.path.join(folder, "config.ini")))
        with open(target, "rb") as f:
            self.assertEqual(f.read(), gbk("[system]\r\nTrans=80\r\nOnTop=yes\r\nMonitorClip=no\r\n"))

        # Private: keeps its mode 0600.
        folder = os.path.join(root, "private")
        os.makedirs(folder)
        path = os.path.join(folder, "config.ini")
        with open(path, "wb") as f:
            f.write(gbk("[system]\r\n"))
        os.chmod(path, 0o600)
        self.run_and_quit(folder)
        self.assertEqual(mode(path), 0o600)
        with open(path, "rb") as f:
            self.assertEqual(f.read(), gbk("[system]\r\nTrans=20\r\nOnTop=yes\r\nMonitorClip=no\r\n"))
        self.assertEqual(self.written_files(folder), ["PelloretBox.ini", "config.ini"])


class ProgramFolderTest(DesktopTest):
    def test_a_folder_that_cannot_hold_the_settings_hands_them_to_the_users_folder(self):
        user_config = os.path.join(self.desktop.data_home, "Quarvel", "config.ini")
        for name in ("read-only", "back\\slash"):
            with self.subTest(name):
                if os.path.exists(user_config):
                    os.remove(user_config)
                folder = os.path.join(self.desktop.root, name)
                q = Quarvel(self.desktop, folder=folder, config=CONFIG)
                if name == "read-only":
                    os.chmod(folder, 0o555)
                q.start()
                # The preset beside the program is where the user's settings start.
                with open(user_config, "rb") as f:
                    self.assertEqual(f.read(), CONFIG)
                self.desktop.screenshot(f"program-folder-{name.replace(chr(92), '-')}")
                self.assertEqual(q.quit_from_tray(), 0)
                with open(user_config, "rb") as f:
                    self.assertEqual(f.read(), AFTER_QUIT)
                # ...and the user's later changes are kept there, not lost.
                with open(user_config, "wb") as f:
                    f.write(gbk("[system]\r\nTrans=0\r\n"))
                q.start()
                self.assertEqual(q.quit_from_tray(), 0)
                with open(user_config, "rb") as f:
                    self.assertEqual(f.read(), gbk("[system]\r\nTrans=0\r\nOnTop=yes\r\nMonitorClip=no\r\n"))
                self.assertEqual(q.config(), CONFIG)
                self.assertEqual(q.unexpected_stderr(), [])
                os.chmod(folder, 0o755)


NOBODY = 65534
STAFF = 50  # a group that several users share


class SharedFolderTest(DesktopTest):
    def test_a_folder_other_users_may_write_is_left_alone_and_what_they_planted_does_nothing(self):
        """Another user plants links to the user's files under the names the program writes, and a
        FIFO as config.ini: the program starts, keeps its settings in the user's own folder, and
        writes nothing through the links. Nor does it load the web module that lies there."""
        user_folder = os.path.join(self.desktop.data_home, "Quarvel")
        victim = os.path.join(self.desktop.home, "authorized_keys")
        for name, group, mode in (("sticky", 0, 0o1777), ("shared-group", STAFF, 0o775)):
            with self.subTest(name):
                with open(victim, "wb") as f:
                    f.write(b"ssh-ed25519 AAAA the user's key\n")
                folder = os.path.join(self.desktop.root, name)
                q = Quarvel(self.desktop, folder=folder)
                os.chown(folder, 0, group)
                os.chmod(folder, mode)
                for planted in ("tb_temp.htm", "PelloretBox.ini", "shortcut.ini"):
                    os.symlink(victim, os.path.join(folder, planted))
                    os.lchown(os.path.join(folder, planted), NOBODY, NOBODY)
                os.mkfifo(os.path.join(folder, "config.ini"))
                os.chown(os.path.join(folder, "config.ini"), NOBODY, NOBODY)
                q.start()
                self.assertTrue(os.path.exists(os.path.join(user_folder, "tb_temp.htm")))
                self.assertEqual(q.quit_from_tray(), 0)
                with open(victim, "rb") as f:
                    self.assertEqual(f.read(), b"ssh-ed25519 AAAA the user's key\n")
                self.assertTrue(os.path.exists(os.path.join(user_folder, "config.ini")))
                self.assertTrue(stat.S_ISFIFO(os.lstat(os.path.join(folder, "config.ini")).st_mode))
                lines = q.unexpected_stderr()
                self.assertEqual(len(lines), 1, lines)
                self.assertIn("quarvel-web.so", lines[0])
                os.remove(q.stderr_path)
                os.chmod(folder, 0o755)

    def test_a_fifo_as_config_ini_in_the_users_own_folder_does_not_hold_up_the_start(self):
        folder = os.path.join(self.desktop.root, "fifo")
        q = Quarvel(self.desktop, folder=folder)
        os.mkfifo(os.path.join(folder, "config.ini"))
        q.start()
        self.assertEqual(q.quit_from_tray(), 0)
        self.assertTrue(stat.S_ISFIFO(os.lstat(os.path.join(folder, "config.ini")).st_mode))
        self.assertEqual(q.unexpected_stderr(), [])


class WebModuleOwnerTest(DesktopTest):
    def test_a_module_another_user_may_change_is_not_loaded(self):
        cases = (
            ("another user's", lambda module, folder: os.chown(module, NOBODY, NOBODY)),
            ("a shared group may write it", lambda module, folder: (os.chown(module, 0, STAFF),
                                                                    os.chmod(module, 0o664))),
            ("a shared group may write its folder", lambda module, folder: (os.chown(folder, 0, STAFF),
                                                                           os.chmod(folder, 0o775))),
        )
        for name, spoil in cases:
            with self.subTest(name):
                folder = os.path.join(self.desktop.root, name.replace(" ", "-").replace("'", ""))
                q = Quarvel(self.desktop, folder=os.path.join(folder, "program"))
                # The module in lib/, whose folder is the one spoilt in the last case.
                lib = os.path.join(q.folder, "lib")
                os.makedirs(lib)
                module = os.path.join(lib, "quarvel-web.so")
                os.rename(os.path.join(q.folder, "quarvel-web.so"), module)
                spoil(module, lib)
                q.start()
                self.desktop.wait_until(lambda: q.unexpected_stderr(), "the line on stderr")
                time.sleep(1)
                lines = q.unexpected_stderr()
                self.assertEqual(len(lines), 1, lines)
                self.assertIn("quarvel-web.so", lines[0])
                with open(f"/proc/{q.process.pid}/maps") as f:
                    self.assertNotIn("quarvel-web.so", f.read())
                self.assertEqual(q.quit_from_tray(), 0)
                os.remove(q.stderr_path)


# Another user's program that holds the lock at the given path and answers "shown" on the socket
# beside it, as a running copy of Quarvel would.
IMPOSTOR = r"""
import fcntl, os, socket, sys
lock = open(sys.argv[1], "w")
fcntl.flock(lock, fcntl.LOCK_EX | fcntl.LOCK_NB)
server = socket.socket(socket.AF_UNIX)
server.bind(sys.argv[2])
os.chmod(sys.argv[2], 0o777)
server.listen(4)
print("ready", flush=True)
while True:
    connection, _ = server.accept()
    connection.recv(64)
    connection.sendall(b"shown\n")
    connection.close()
"""


class MeetingPlaceTest(DesktopTest):
    def test_another_users_copy_in_the_temporary_folder_does_not_stop_the_start(self):
        """Without a runtime folder the copies of the program meet in the temporary folder, where
        another user made the folder they would use and runs a copy of his own that says to
        every caller that its window is shown."""
        os.chmod(self.desktop.root, 0o711)  # the other user reaches the temporary folder
        tmp = os.path.join(self.desktop.root, "tmp")
        os.makedirs(tmp)
        os.chmod(tmp, 0o1777)
        env = self.desktop.env
        del env["XDG_RUNTIME_DIR"]
        env["TMPDIR"] = tmp
        q = Quarvel(self.desktop)
        planted = os.path.join(tmp, f"quarvel-{os.geteuid()}")
        os.makedirs(planted)
        os.chown(planted, NOBODY, NOBODY)
        os.chmod(planted, 0o777)
        key = f"quarvel-{os.geteuid()}-" + hashlib.sha1(os.path.realpath(q.folder).encode()).hexdigest()[:16]
        # His copies wait under the names the program uses, in the temporary folder itself and in
        # the folder he made.
        for folder in (tmp, planted):
            impostor = subprocess.Popen(["/usr/bin/python3", "-c", IMPOSTOR, os.path.join(folder, key + ".lock"),
                                         os.path.join(folder, key + ".socket")],
                                        user=NOBODY, group=NOBODY, stdout=subprocess.PIPE)
            self.desktop.processes.append(impostor)
            self.assertEqual(impostor.stdout.readline(), b"ready\n")

        q.start()
        # This copy runs, though it could meet no other; the other user's folder stays his.
        self.assertIsNone(q.process.poll())
        self.assertEqual(os.stat(planted).st_uid, NOBODY)
        self.assertEqual(sorted(os.listdir(planted)), [key + ".lock", key + ".socket"])
        self.assertEqual(q.quit_from_tray(), 0)
        # Qt says once that it goes without a runtime folder.
        self.assertEqual([line for line in q.unexpected_stderr() if "XDG_RUNTIME_DIR not set" not in line], [])


if __name__ == "__main__":
    unittest.main()
