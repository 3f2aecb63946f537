"""config.ini as the user left it, on the real program: a read-only, a linked and a private file,
a program folder that cannot be written and one whose path holds a backslash."""
import os
import stat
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


if __name__ == "__main__":
    unittest.main()
