"""What a user sees of the menus and the keyboard, scenario by scenario: the icon's menu and
its items' states, the ways to end the program ("Exit", Alt+F4, the close button), and the
menus' letters, F10 and a lone Alt. Each function takes a Session (harness/session.py) and
raises AssertionError at the first check that does not hold."""
from harness.poll import wait_for
from scenario_helpers import (check_ended, check_menu_states, rows_without_servers,
                              show_by_double_click)


def workarea(session):
    area = session.desktop.x.root_property("_NET_WORKAREA")
    return tuple(area[:4]) if area and len(area) >= 4 else (0, 0, 1024, 768)


def scenario_03_icon_menu(session):
    session.write_server_list(rows_without_servers(session))
    program = session.start_program()
    session.wait_icon(program)
    area = workarea(session)
    menu = session.right_press_icon(program, "menu-hidden")
    session.check(menu.opens_at_pointer(area),
                  f"the menu opens at the cursor on the press (pointer {menu.pointer}, menu "
                  f"{menu.window.rect}, work area {area})")
    check_menu_states(session, menu, open_enabled=True, where="while the window is hidden")
    session.release_right_button()
    session.close_menu(program, menu)

    show_by_double_click(session, program)
    menu = session.right_press_icon(program, "menu-shown")
    session.check(menu.opens_at_pointer(area),
                  f"the menu opens at the cursor (pointer {menu.pointer}, menu {menu.window.rect})")
    check_menu_states(session, menu, open_enabled=False, where="while the window is visible")
    session.release_right_button()
    session.close_menu(program, menu)

    # "Open" chosen while hidden shows the window: the enabled item works.
    window = program.main_window()
    session.desktop.xdotool("windowminimize", window.id)
    wait_for(lambda: program.stays_hidden(window), 10.0, "the window to hide")
    menu = session.right_press_icon(program, "menu-open")
    session.release_right_button()
    menu.choose("Open")
    wait_for(lambda: program.is_shown_normal(window), 10.0, "\"Open\" to show the window")
    session.note("\"Open\" chosen while hidden showed the window")


def scenario_10_exit(session):
    session.write_server_list(rows_without_servers(session))
    program = session.start_program()
    session.wait_icon(program)
    menu = session.right_press_icon(program, "menu")
    session.release_right_button()
    menu.choose("Exit")
    check_ended(session, program, "Exit in the icon menu")

    program = session.start_program()
    window = show_by_double_click(session, program)
    session.desktop.xdotool("windowactivate", "--sync", window.id)
    session.desktop.xdotool("key", "alt+F4")
    check_ended(session, program, "Alt F4")

    program = session.start_program()
    window = show_by_double_click(session, program)
    session.shot("before-close-button")
    session.click_title_button(window, "close")
    check_ended(session, program, "the close button")


def menu_after_keys(session, program, keys, label, expected=("Synchronize", "Exit")):
    """Types keys (xdotool names) to the focused window and reads the menu they open. A menu
    is taller than the icon's tip, which may also be up."""
    from harness.session import Menu
    before = {w.id for w in program.popups()}
    session.desktop.xdotool("key", *keys)
    popup = wait_for(lambda: [w for w in program.popups()
                              if w.id not in before and w.height > 40],
                     10.0, f"a menu after {' then '.join(keys)}")[0]
    return Menu(session, popup, session.desktop.x.pointer(), label, expected)


# A menu opened from the keyboard shows its first item highlighted, light on dark; OCR then
# reliably finds that item's words but often loses the rows below it.
FROM_KEYBOARD = ("Synchronize",)


def check_drop_down_of_main_menu(session, program, menu, how):
    """The menu that opened is the menu bar's: it hangs below the bar's "Main menu"."""
    item = program.a11y_tree().find(role="menu item", name="Main menu")
    x, y, width, height = item["extents"]
    session.check(abs(menu.window.x - x) <= 6 and abs(menu.window.y - (y + height)) <= 6,
                  f"{how} opened the drop-down below \"Main menu\" (menu {menu.window.rect}, "
                  f"item {item['extents']}; OCR read {[w.text for w in menu.words]})")


def show_with_keyboard_focus(session, program):
    window = show_by_double_click(session, program)
    session.move_pointer_away()  # off the icon, whose tip would come up, and off the window
    session.desktop.xdotool("windowactivate", "--sync", window.id)
    return window


def scenario_13_accelerators(session):
    """Letters in both menus: Alt+M opens "Main menu", "e" chooses "Exit" in either menu, F10
    and a lone Alt reach the menu bar."""
    session.write_server_list(rows_without_servers(session))
    program = session.start_program()
    show_with_keyboard_focus(session, program)
    menu = menu_after_keys(session, program, ["F10"], "f10")
    check_drop_down_of_main_menu(session, program, menu, "F10")
    session.close_menu(program, menu)
    # Escape closes the menu and leaves the keyboard on the bar; a second one gives it back.
    session.desktop.xdotool("key", "Escape")
    menu = menu_after_keys(session, program, ["alt+m"], "alt-m", FROM_KEYBOARD)
    check_drop_down_of_main_menu(session, program, menu, "Alt+M")
    session.desktop.xdotool("key", "e")
    check_ended(session, program, "e in Main menu")

    program = session.start_program()
    session.wait_icon(program)
    menu = session.right_press_icon(program, "icon-menu")
    session.release_right_button()
    session.desktop.xdotool("key", "e")
    check_ended(session, program, "e in the icon menu")

    # A lone Alt moves the keyboard to the bar, where the letter alone opens the menu.
    program = session.start_program()
    show_with_keyboard_focus(session, program)
    menu = menu_after_keys(session, program, ["alt", "m"], "alt-then-m", FROM_KEYBOARD)
    check_drop_down_of_main_menu(session, program, menu, "Alt, then M,")
    session.desktop.xdotool("key", "e")
    check_ended(session, program, "e after a lone Alt")


SCENARIOS = {
    3: ("icon-menu", scenario_03_icon_menu),
    10: ("exit", scenario_10_exit),
    13: ("accelerators", scenario_13_accelerators),
}
