# A Qt 5 plain text editor that reports the text it receives, as an ordinary Qt application
# reads keys. Prints "READY <window> <pid>" once it has the keyboard focus; on F12 it prints
# "TEXT <the text typed since the last report, as UTF-8 hex>" and starts over. With --slow its
# key handler takes a few milliseconds per key, like a busy application; with --clipboard TEXT
# it owns the clipboard with that text.
import os
import sys
import time

os.environ.setdefault("QT_QPA_PLATFORM", "xcb")
os.environ.setdefault("QT_X11_NO_MITSHM", "1")
from PyQt5.QtCore import Qt
from PyQt5.QtWidgets import QApplication, QPlainTextEdit

slow = "--slow" in sys.argv
clipboard = sys.argv[sys.argv.index("--clipboard") + 1] if "--clipboard" in sys.argv else None


class Editor(QPlainTextEdit):
    ready = False

    def keyPressEvent(self, event):
        if event.key() == Qt.Key_F12:
            text = self.toPlainText()
            print("TEXT " + (text.encode().hex() or "-"), flush=True)
            self.clear()
            return
        if slow:
            time.sleep(0.004)
        super().keyPressEvent(event)

    def focusInEvent(self, event):
        super().focusInEvent(event)
        if not self.ready:
            self.ready = True
            print("READY %d %d" % (int(self.winId()), os.getpid()), flush=True)


application = QApplication(sys.argv[:1])
editor = Editor()
editor.setWindowTitle("Korvane Qt client")
editor.resize(400, 200)
editor.show()
editor.activateWindow()
if clipboard:
    application.clipboard().setText(clipboard)
sys.exit(application.exec_())
