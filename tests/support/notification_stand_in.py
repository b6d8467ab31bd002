#!/usr/bin/python3
"""A stand-in desktop notification server for tests.

Run it with Debian's /usr/bin/python3 (it has dbus and gi) on a private
session bus, under dbus-run-session. It prints {"address": ...} once it is
ready, then obeys one command per line on standard input and answers each
with one JSON line on standard output:

  own              take the name org.freedesktop.Notifications
  release          give the name up: no server answers any more
  silent           answer nothing to GetServerInformation from now on
  reset            forget the calls and answer again
  calls            the Notify calls received so far
  click ID         emit ActionInvoked(ID, "default"), as a click does
  close ID         emit NotificationClosed(ID, 2), as dismissing does

The end of standard input ends it, and dbus-run-session with it.
"""

import json
import os
import sys

import dbus
import dbus.service
from dbus.mainloop.glib import DBusGMainLoop
from gi.repository import GLib

NAME = "org.freedesktop.Notifications"
PATH = "/org/freedesktop/Notifications"


def plain(value):
    """A D-Bus value as plain JSON data."""
    if isinstance(value, (dbus.String, str)):
        return str(value)
    if isinstance(value, dbus.Boolean):
        return bool(value)
    if isinstance(value, (dbus.Byte, dbus.Int16, dbus.Int32, dbus.Int64, dbus.UInt16, dbus.UInt32, dbus.UInt64)):
        return int(value)
    if isinstance(value, dbus.Double):
        return float(value)
    if isinstance(value, (dbus.Array, list)):
        return [plain(item) for item in value]
    if isinstance(value, (dbus.Dictionary, dict)):
        return {str(key): plain(item) for key, item in value.items()}
    return str(value)


class NotificationServer(dbus.service.Object):
    def __init__(self, bus):
        super().__init__(bus, PATH)
        self.calls = []
        self.last_id = 0
        self.silent = False
        self.unanswered = []  # held so the callers wait until they give up

    @dbus.service.method(NAME, in_signature="susssasa{sv}i", out_signature="u")
    def Notify(self, app_name, replaces_id, app_icon, summary, body, actions, hints, expire_timeout):
        self.last_id += 1
        self.calls.append({
            "id": self.last_id,
            "app_name": str(app_name),
            "replaces_id": int(replaces_id),
            "summary": str(summary),
            "body": str(body),
            "actions": plain(actions),
            "hints": plain(hints),
            "expire_timeout": int(expire_timeout),
        })
        return self.last_id

    @dbus.service.method(NAME, in_signature="u", out_signature="")
    def CloseNotification(self, notification_id):
        self.NotificationClosed(notification_id, 3)

    @dbus.service.method(NAME, in_signature="", out_signature="as")
    def GetCapabilities(self):
        return ["actions", "body", "sound"]

    @dbus.service.method(NAME, in_signature="", out_signature="ssss", async_callbacks=("reply", "error"))
    def GetServerInformation(self, reply, error):
        if self.silent:
            self.unanswered.append(reply)
            return
        reply("brivet-stand-in", "Brivet tests", "1.0", "1.2")

    @dbus.service.signal(NAME, signature="us")
    def ActionInvoked(self, notification_id, action_key):
        pass

    @dbus.service.signal(NAME, signature="uu")
    def NotificationClosed(self, notification_id, reason):
        pass


def main():
    DBusGMainLoop(set_as_default=True)
    bus = dbus.SessionBus()
    server = NotificationServer(bus)
    loop = GLib.MainLoop()
    pending = b""

    def answer(value):
        sys.stdout.write(json.dumps(value) + "\n")
        sys.stdout.flush()

    def obey(line):
        words = line.split()
        if not words:
            return
        command, arguments = words[0], words[1:]
        if command == "own":
            result = bus.request_name(NAME, dbus.bus.NAME_FLAG_DO_NOT_QUEUE)
            answer({"owned": result in (dbus.bus.REQUEST_NAME_REPLY_PRIMARY_OWNER,
                                        dbus.bus.REQUEST_NAME_REPLY_ALREADY_OWNER)})
        elif command == "release":
            bus.release_name(NAME)
            answer({"released": True})
        elif command == "silent":
            server.silent = True
            answer({"silent": True})
        elif command == "reset":
            server.calls = []
            server.silent = False
            server.unanswered = []
            answer({"reset": True})
        elif command == "calls":
            answer({"calls": server.calls})
        elif command == "click":
            server.ActionInvoked(dbus.UInt32(int(arguments[0])), "default")
            answer({"clicked": int(arguments[0])})
        elif command == "close":
            server.NotificationClosed(dbus.UInt32(int(arguments[0])), dbus.UInt32(2))
            answer({"closed": int(arguments[0])})
        else:
            answer({"error": "unknown command " + command})

    def on_input(fd, condition):
        nonlocal pending
        chunk = os.read(fd, 4096)
        if not chunk:
            loop.quit()
            return False
        pending += chunk
        while b"\n" in pending:
            line, pending = pending.split(b"\n", 1)
            obey(line.decode())
        return True

    GLib.io_add_watch(sys.stdin.fileno(), GLib.IO_IN | GLib.IO_HUP, on_input)
    answer({"address": os.environ["DBUS_SESSION_BUS_ADDRESS"]})
    loop.run()


if __name__ == "__main__":
    main()
