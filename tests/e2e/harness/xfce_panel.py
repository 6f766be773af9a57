"""A real StatusNotifierItem host on the private desktop: xfce4-panel with its status tray
plugin alone. The plugin owns org.kde.StatusNotifierWatcher on the session bus, draws each
registered item as a button (a left click activates the item, a right click opens the item's
exported menu) and also takes the X11 notification area's selection, so it runs on a desktop
whose window manager has none of its own."""
import os
import signal

from .desktop import WATCHER
from .poll import wait_for

XFCONFD = "/usr/lib/x86_64-linux-gnu/xfce4/xfconf/xfconfd"

# One small panel at the bottom left holding the status tray plugin and nothing else. The
# panel reads its layout from xfconf; a channel of the user's own also keeps away the dialog
# that a fresh HOME gets ("use the default configuration or one empty panel?").
PANEL_CHANNEL = """<?xml version="1.0" encoding="UTF-8"?>
<channel name="xfce4-panel" version="1.0">
  <property name="configver" type="int" value="2"/>
  <property name="panels" type="array">
    <value type="int" value="1"/>
    <property name="panel-1" type="empty">
      <property name="position" type="string" value="p=8;x=0;y=740"/>
      <property name="position-locked" type="bool" value="true"/>
      <property name="length" type="uint" value="10"/>
      <property name="size" type="uint" value="28"/>
      <property name="icon-size" type="uint" value="16"/>
      <property name="plugin-ids" type="array">
        <value type="int" value="1"/>
      </property>
    </property>
  </property>
  <property name="plugins" type="empty">
    <property name="plugin-1" type="string" value="systray"/>
  </property>
</channel>
"""

# The status tray plugin runs outside the panel, in a wrapper process whose window the panel
# embeds.
PLUGIN_WINDOW_NAME = "wrapper-2.0"


class XfcePanel:
    def __init__(self, desktop, processes):
        self.desktop = desktop
        self.processes = processes
        self.xfconfd = None
        self.panel = None

    def start(self, timeout=10.0):
        channels = os.path.join(self.desktop.base_env()["XDG_CONFIG_HOME"], "xfce4", "xfconf",
                                "xfce-perchannel-xml")
        os.makedirs(channels, exist_ok=True)
        with open(os.path.join(channels, "xfce4-panel.xml"), "w") as out:
            out.write(PANEL_CHANNEL)
        # The settings daemon is started here rather than by the bus on the panel's first
        # call, so that it is one of the harness's children and is stopped by its pid.
        self.xfconfd = self.processes.start("xfconfd", [XFCONFD], env=self.desktop.base_env(),
                                            cwd=self.desktop.home)
        wait_for(lambda: self.desktop.bus_has_owner("org.xfce.Xfconf"), timeout,
                 "xfconfd on the session bus")
        # The window manager is up already; there is no session manager to register with.
        self.panel = self.processes.start(
            "xfce4-panel", ["xfce4-panel", "--disable-wm-check", "--sm-client-disable"],
            env=self.desktop.base_env(), cwd=self.desktop.home)
        wait_for(lambda: self.desktop.bus_has_owner(WATCHER), timeout,
                 "the panel's StatusNotifierWatcher")
        wait_for(self.plugin_window, timeout, "the status tray plugin in the panel")
        return self

    def stop(self):
        """Ends the panel, then the settings daemon, by their pids. The plugin's wrapper is the
        panel's child, not ours: it is given a bounded time to end with the panel, and is
        ended by its pid if it does not. Returns the pids of wrappers that had to be ended."""
        wrappers = self.wrapper_pids()
        if self.panel is not None:
            self.processes.stop(self.panel)
        lingering = []
        try:
            wait_for(lambda: not any(_alive(pid) for pid in wrappers), 3.0,
                     "the panel's plugin wrappers to end with it")
        except AssertionError:
            lingering = [pid for pid in wrappers if _alive(pid)]
            for pid in lingering:
                os.kill(pid, signal.SIGTERM)
        if self.xfconfd is not None:
            self.processes.stop(self.xfconfd)
        return lingering

    def registered_items(self):
        """The items registered with the panel's watcher (Desktop.registered_items)."""
        return self.desktop.registered_items()

    def plugin_window(self):
        """The plugin's window as embedded in the panel: viewable, and not a top level."""
        x = self.desktop.x
        for window in x.all_windows():
            info = x.info(window.id)
            if (info is not None and info.viewable and info.name == PLUGIN_WINDOW_NAME
                    and info.parent != x.root.id and info.width > 1 and info.height > 1):
                return info
        return None

    def wrapper_pids(self):
        """The processes that run the panel's external plugins (children of the panel)."""
        if self.panel is None:
            return []
        try:
            with open(f"/proc/{self.panel.pid}/task/{self.panel.pid}/children") as children:
                return [int(pid) for pid in children.read().split()]
        except FileNotFoundError:
            return []


def _alive(pid):
    """True while pid is a process that has not ended (a zombie has ended)."""
    try:
        with open(f"/proc/{pid}/stat") as stat:
            return stat.read().rsplit(")", 1)[1].split()[0] != "Z"
    except (FileNotFoundError, IndexError):
        return False
