"""Window state as the X server knows it: the window tree, map state, properties, the client
list that taskbars show, and selection owners."""
from dataclasses import dataclass, field

from Xlib import X, Xatom, display as xdisplay, error as xerror


@dataclass
class WindowInfo:
    id: int
    parent: int
    viewable: bool
    override_redirect: bool
    x: int  # absolute position of the window's top-left corner on the screen
    y: int
    width: int
    height: int
    name: str = ""
    net_wm_state: list = field(default_factory=list)
    wm_state: int = None  # ICCCM: 0 withdrawn, 1 normal, 3 iconic; None when absent

    @property
    def rect(self):
        return (self.x, self.y, self.width, self.height)


class XServer:
    def __init__(self, display_name):
        self.dpy = xdisplay.Display(display_name)
        self.root = self.dpy.screen().root
        self._atoms = {}

    def close(self):
        self.dpy.close()

    def atom(self, name):
        if name not in self._atoms:
            self._atoms[name] = self.dpy.intern_atom(name)
        return self._atoms[name]

    def atom_name(self, atom):
        return self.dpy.get_atom_name(atom)

    def selection_owner(self, name):
        owner = self.dpy.get_selection_owner(self.atom(name))
        return owner.id if owner != X.NONE and owner else 0

    def _window(self, wid):
        return self.dpy.create_resource_object("window", wid)

    def _property(self, window, name, kind=X.AnyPropertyType):
        prop = window.get_full_property(self.atom(name), kind)
        return list(prop.value) if prop is not None else None

    def root_property(self, name):
        return self._property(self.root, name)

    def client_list(self):
        """The windows that the window manager lists (and that taskbars show)."""
        return self._property(self.root, "_NET_CLIENT_LIST") or []

    def all_windows(self):
        result, todo = [], [self.root]
        while todo:
            window = todo.pop()
            try:
                children = window.query_tree().children
            except xerror.BadWindow:
                continue
            result.extend(children)
            todo.extend(children)
        return result

    def windows_of_pid(self, pid):
        found = []
        for window in self.all_windows():
            try:
                value = self._property(window, "_NET_WM_PID", Xatom.CARDINAL)
            except (xerror.BadWindow, xerror.BadValue):
                continue
            if value and value[0] == pid:
                found.append(window.id)
        return found

    def info(self, wid):
        """The window's state, or None when it no longer exists."""
        window = self._window(wid)
        try:
            attrs = window.get_attributes()
            geometry = window.get_geometry()
            parent = window.query_tree().parent
            origin = window.translate_coords(self.root, 0, 0)
            name = self._property(window, "_NET_WM_NAME")
            if name is None:
                name = self._property(window, "WM_NAME")
            states = self._property(window, "_NET_WM_STATE", Xatom.ATOM) or []
            wm_state = self._property(window, "WM_STATE")
        except (xerror.BadWindow, xerror.BadDrawable, xerror.BadValue):
            return None
        text = bytes(name).decode("utf-8", "replace") if name else ""
        return WindowInfo(
            id=wid, parent=parent.id, viewable=attrs.map_state == X.IsViewable,
            override_redirect=bool(attrs.override_redirect),
            x=-origin.x, y=-origin.y, width=geometry.width, height=geometry.height,
            name=text, net_wm_state=[self.atom_name(a) for a in states],
            wm_state=wm_state[0] if wm_state else None)

    def frame_extents(self, wid):
        """(left, right, top, bottom) of the window manager's frame, or None."""
        try:
            value = self._property(self._window(wid), "_NET_FRAME_EXTENTS", Xatom.CARDINAL)
        except xerror.BadWindow:
            return None
        return tuple(value) if value and len(value) == 4 else None

    def top_level_frame(self, wid):
        """The child of the root that holds the window (its frame, or itself)."""
        window = self._window(wid)
        while True:
            parent = window.query_tree().parent
            if parent.id == self.root.id:
                return window.id
            window = parent

    def pointer(self):
        reply = self.root.query_pointer()
        return reply.root_x, reply.root_y
