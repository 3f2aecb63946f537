"""A link dragged from another program onto MainWindow reaches the search box as the drag source
wrote it: escapes and letter case kept."""
import os
import subprocess
import time
import unittest

from desktop import DesktopTest

DRAG_SOURCE = os.environ.get("QUARVEL_DRAG_SOURCE", "")
TOOL_BOX_SWITCH = (401, 39)
COPY = (338, 39)
SEARCH_BOX = (120, 39)

LINK = "http://Example.COM/a%20b/%E4%B8%AD?q=%2F&x=Y"


class DropTest(DesktopTest):
    def drag_to(self, q, place):
        """Drags from the drag source to a place inside MainWindow with the real mouse."""
        d = self.desktop
        left, top, _, _ = q.window()
        d.move(150, 150)
        d.run(["xdotool", "mousedown", "1"])
        # The drag starts after a few moves, then follows the pointer to the place.
        for i in range(1, 11):
            d.move(150 + i * 5, 150 + i * 5)
            time.sleep(0.05)
        target = (left + place[0], top + place[1])
        for i in range(1, 21):
            d.move(200 + (target[0] - 200) * i // 20, 200 + (target[1] - 200) * i // 20)
            time.sleep(0.05)
        time.sleep(0.5)
        d.run(["xdotool", "mouseup", "1"])
        time.sleep(0.3)

    def test_a_dragged_link_arrives_as_it_was_dragged(self):
        if not DRAG_SOURCE:
            self.skipTest("QUARVEL_DRAG_SOURCE is not set")
        d = self.desktop
        q = self.start()
        source = subprocess.Popen([DRAG_SOURCE, f"# a comment line\r\n{LINK}\r\nhttp://second.example/\r\n",
                                   "the link's text"], env=d.env, stdout=subprocess.DEVNULL,
                                  stderr=subprocess.DEVNULL)
        d.processes.append(source)
        d.wait_for_window("^drag source$")
        q.click(*TOOL_BOX_SWITCH)
        # A busy machine may miss the start of a drag: then the box stays empty and the drag is
        # made again. Whatever arrives must be the link as it was dragged.
        for _ in range(3):
            self.drag_to(q, SEARCH_BOX)
            d.set_clipboard("")
            q.click(*COPY)
            try:
                d.wait_until(lambda: d.clipboard(), "the copied search box", timeout=3)
            except AssertionError:
                continue
            break
        self.assertEqual(d.clipboard(), LINK)
        d.screenshot("dropped-link")
        self.assertNoUnexpectedStderr()


if __name__ == "__main__":
    unittest.main()
