"""Window state as the X server knows it: the window tree, map state, properties, the client
list that taskbars show, and selection owners."""
import ctypes
import ctypes.util
import struct
import zlib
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
    border: int = 0  # the X border around the window, outside x, y, width, height

    @property
    def rect(self):
        return (self.x, self.y, self.width, self.height)


class XServer:
    def __init__(self, display_name):
        self.display_name = display_name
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

    def cardinals(self, wid, name):
        """A property of a window as its list of values, or None when it is not set; raises
        when the window is gone."""
        return self._property(self._window(wid), name)

    def root_property(self, name):
        return self._property(self.root, name)

    def client_list(self):
        """The windows that the window manager lists (and that taskbars show)."""
        return self._property(self.root, "_NET_CLIENT_LIST") or []

    def all_windows(self, level_by_level=False, under=None):
        """Every window below the root (or below the window `under`), parents before their
        children; level_by_level: the top's children first, then theirs, and so on (else each
        subtree after its parent)."""
        result, todo = [], [self.root if under is None else self._window(under)]
        while todo:
            window = todo.pop(0 if level_by_level else -1)
            try:
                children = window.query_tree().children
            except xerror.BadWindow:
                continue
            result.extend(children)
            todo.extend(children)
        return result

    def window(self, wid):
        """The window as an Xlib object, for its own requests."""
        return self._window(wid)

    def children(self, wid):
        return self._window(wid).query_tree().children

    @staticmethod
    def wm_name(window):
        """WM_NAME of an Xlib window, "" when it has none or is gone meanwhile."""
        try:
            return window.get_wm_name() or ""
        except Exception:  # gone meanwhile
            return ""

    def named_window(self, name, wm_instance=None):
        """The first window, level by level from the root, whose WM_NAME is name (and, when
        wm_instance is given, whose WM_CLASS names that instance), as an Xlib object; or None."""
        for window in self.all_windows(level_by_level=True):
            if wm_instance is not None:
                try:
                    wm_class = window.get_wm_class()
                except Exception:
                    continue
                if not wm_class or wm_class[0] != wm_instance:
                    continue
            if self.wm_name(window) == name:
                return window
        return None

    def rect(self, wid):
        """(x, y, width, height) of the window on the screen; raises when it is gone."""
        window = self._window(wid)
        geometry = window.get_geometry()
        origin = window.translate_coords(self.root, 0, 0)
        return (-origin.x, -origin.y, geometry.width, geometry.height)

    def pid(self, wid):
        """The process id a window gives in _NET_WM_PID, or None (unset, or the window gone)."""
        try:
            value = self._property(self._window(wid), "_NET_WM_PID", Xatom.CARDINAL)
        except (xerror.BadWindow, xerror.BadValue):
            return None
        return value[0] if value else None

    def windows_of_pid(self, pid, under=None):
        """The windows of a process, below the root or below the window `under`."""
        return [window.id for window in self.all_windows(under=under)
                if self.pid(window.id) == pid]

    def viewable(self, wid):
        """Whether the window is mapped and all its ancestors are; raises when it is gone."""
        return self._window(wid).get_attributes().map_state == X.IsViewable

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
            wm_state=wm_state[0] if wm_state else None, border=geometry.border_width)

    def atom_list(self, wid, name):
        """An ATOM[] property of a window by atom names, or None when it is not set."""
        try:
            value = self._property(self._window(wid), name, Xatom.ATOM)
        except xerror.BadWindow:
            return None
        return [self.atom_name(a) for a in value] if value is not None else None

    def size_limits(self, wid):
        """((min width, min height), (max width, max height)) from WM_NORMAL_HINTS, or None."""
        try:
            hints = self._window(wid).get_wm_normal_hints()
        except xerror.BadWindow:
            return None
        if hints is None:
            return None
        return (hints.min_width, hints.min_height), (hints.max_width, hints.max_height)

    def frame_extents(self, wid):
        """(left, right, top, bottom) of the window manager's frame, or None."""
        try:
            value = self._property(self._window(wid), "_NET_FRAME_EXTENTS", Xatom.CARDINAL)
        except xerror.BadWindow:
            return None
        return tuple(value) if value and len(value) == 4 else None

    def outer_corner(self, wid):
        """The screen position of the outer top-left corner of the window's frame (or of the
        window itself when nothing frames it), X border included."""
        frame = self.info(self.top_level_frame(wid))
        return frame.x - frame.border, frame.y - frame.border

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

    def pixels(self):
        """The whole screen as it is now: (width, height, RGB bytes, row after row)."""
        geometry = self.root.get_geometry()
        data, stride = _grab_screen(self.display_name, geometry.width, geometry.height)
        return geometry.width, geometry.height, _rgb(data, stride, geometry.width, geometry.height)

    def screenshot_png(self, path):
        """Writes the whole screen as it is now to a PNG file (24-bit RGB)."""
        write_png(path, *self.pixels())
        return path


def _grab_screen(display_name, width, height):
    """The screen's pixels through libX11 (far faster than reading them in Python): 32 bits a
    pixel, blue, green, red and a pad byte, as a 24-bit TrueColor server gives them."""
    x11 = ctypes.CDLL(ctypes.util.find_library("X11"))
    x11.XOpenDisplay.restype = ctypes.c_void_p
    x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
    x11.XDefaultRootWindow.restype = ctypes.c_ulong
    x11.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
    x11.XGetImage.restype = ctypes.POINTER(_XImage)
    x11.XGetImage.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int,
                              ctypes.c_uint, ctypes.c_uint, ctypes.c_ulong, ctypes.c_int]
    x11.XDestroyImage.argtypes = [ctypes.POINTER(_XImage)]
    x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
    dpy = x11.XOpenDisplay(display_name.encode())
    if not dpy:
        raise RuntimeError(f"cannot open display {display_name}")
    try:
        image = x11.XGetImage(dpy, x11.XDefaultRootWindow(dpy), 0, 0, width, height,
                              0xFFFFFFFF, 2)  # AllPlanes, ZPixmap
        if not image or image.contents.bits_per_pixel != 32:
            raise RuntimeError("unexpected screen format")
        stride = image.contents.bytes_per_line
        data = ctypes.string_at(image.contents.data, stride * height)
        x11.XDestroyImage(image)
    finally:
        x11.XCloseDisplay(dpy)
    return data, stride


class _XImage(ctypes.Structure):
    _fields_ = [("width", ctypes.c_int), ("height", ctypes.c_int), ("xoffset", ctypes.c_int),
                ("format", ctypes.c_int), ("data", ctypes.c_void_p),
                ("byte_order", ctypes.c_int), ("bitmap_unit", ctypes.c_int),
                ("bitmap_bit_order", ctypes.c_int), ("bitmap_pad", ctypes.c_int),
                ("depth", ctypes.c_int), ("bytes_per_line", ctypes.c_int),
                ("bits_per_pixel", ctypes.c_int)]


def _rgb(bgrx, stride, width, height):
    """The rows of a 32-bit image (blue, green, red, pad) as RGB bytes, without padding."""
    if stride != width * 4:
        bgrx = b"".join(bgrx[row * stride:row * stride + width * 4] for row in range(height))
    rgb = bytearray(width * height * 3)
    rgb[0::3], rgb[1::3], rgb[2::3] = bgrx[2::4], bgrx[1::4], bgrx[0::4]
    return bytes(rgb)


def write_png(path, width, height, rgb):
    line = width * 3
    rows = [b"\0" + rgb[row * line:(row + 1) * line] for row in range(height)]

    def chunk(kind, body):
        return (struct.pack("!I", len(body)) + kind + body +
                struct.pack("!I", zlib.crc32(kind + body) & 0xFFFFFFFF))
    with open(path, "wb") as out:
        out.write(b"\x89PNG\r\n\x1a\n")
        out.write(chunk(b"IHDR", struct.pack("!IIBBBBB", width, height, 8, 2, 0, 0, 0)))
        out.write(chunk(b"IDAT", zlib.compress(b"".join(rows), 1)))
        out.write(chunk(b"IEND", b""))
