#!/usr/bin/python3
# A stand-in for the desktop's file manager on a private session bus: it
# owns org.freedesktop.FileManager1 and writes each call it gets, one line
# "Method uri", to the file named first on its command line.
import sys

import dbus
import dbus.service
from dbus.mainloop.glib import DBusGMainLoop
from gi.repository import GLib

LOG = sys.argv[1]


class FileManager(dbus.service.Object):
    def record(self, method, uris):
        with open(LOG, "a", encoding="utf-8") as f:
            for uri in uris:
                f.write(f"{method} {uri}\n")

    @dbus.service.method("org.freedesktop.FileManager1", in_signature="ass", out_signature="")
    def ShowItems(self, uris, startup_id):
        self.record("ShowItems", uris)

    @dbus.service.method("org.freedesktop.FileManager1", in_signature="ass", out_signature="")
    def ShowItemProperties(self, uris, startup_id):
        self.record("ShowItemProperties", uris)


DBusGMainLoop(set_as_default=True)
bus = dbus.SessionBus()
name = dbus.service.BusName("org.freedesktop.FileManager1", bus)
FileManager(bus, "/org/freedesktop/FileManager1")
open(LOG + ".ready", "w").close()
GLib.MainLoop().run()
