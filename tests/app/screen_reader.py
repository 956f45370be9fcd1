"""What a screen reader gets from the program over the AT-SPI bus, and where its windows open at
twice the size. Run by screen_reader.sh inside a virtual display with the accessibility bus.

  screen_reader.py PROGRAM DATA_FOLDER

1. Through the main window by Tab: each lookup box, after a selection with Down, has the text
   it shows as its text, is not editable, and tells of the change; each bound edit, when Tab
   reaches it, holds its value as the focus arrives and is not set again afterwards.
2. The date's calendar opens with F4 and with Alt+Down, and Alt+Down leaves the date as it was.
3. The next-test date is read with its label; the hidden holder window is not on the bus.
4. At QT_SCALE_FACTOR=2 every window, opened from the menu, lies within the screen with its
   frame, and the buttons of the windows laid out by Qt lie within their windows.
"""
import os
import sqlite3
import subprocess
import sys
import time

import pyatspi
from gi.repository import GLib

PROGRAM, DATA = sys.argv[1], sys.argv[2]
SCREEN = (1920, 1080)
MAIN = "Средства защиты"
failures = []


def check(condition, message):
    if not condition:
        failures.append(message)
        print("FAIL:", message, flush=True)
    return condition


# Events arrive through GLib's main loop; they are gathered while the test waits.
events = []


def on_event(event):
    try:
        text = event.source.queryText().getText(0, -1) if event.type.startswith("object:state-changed:focused") else None
    except Exception:
        text = None
    events.append((event.type, event.source, event.detail1, event.any_data, text))


def pump(seconds):
    context = GLib.MainContext.default()
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        while context.pending():
            context.iteration(False)
        time.sleep(0.02)


def keys(*names):
    subprocess.run(["xdotool", "key", "--delay", "150", *names], check=True)


def walk(node):
    yield node
    for i in range(node.childCount):
        child = node.getChildAtIndex(i)
        if child is not None:
            yield from walk(child)


def text_of(node):
    try:
        return node.queryText().getText(0, -1)
    except NotImplementedError:
        return None


def states(node):
    return node.getState()


def application(timeout=30):
    desktop = pyatspi.Registry.getDesktop(0)
    end = time.monotonic() + timeout
    while time.monotonic() < end:
        for i in range(desktop.childCount):
            app = desktop.getChildAtIndex(i)
            if app is not None and app.name == "OVAST":
                for frame in (app.getChildAtIndex(j) for j in range(app.childCount)):
                    if frame is not None and frame.name == MAIN and states(frame).contains(pyatspi.STATE_SHOWING):
                        return app
        pump(0.5)
    return None


def start(extra_env):
    env = dict(os.environ, QT_QPA_PLATFORM="xcb", QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1", QT_ACCESSIBILITY="1",
               **extra_env)
    process = subprocess.Popen([PROGRAM], cwd=DATA, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    app = application()
    if app is None:
        process.kill()
        sys.exit("the program did not come onto the accessibility bus")
    pump(1)
    return process, app


def stop(process):
    process.terminate()
    try:
        process.wait(10)
    except subprocess.TimeoutExpired:
        process.kill()


def column(table, field):
    with sqlite3.connect(os.path.join(DATA, "ovast 2 ver.mdb")) as db:
        return {str(row[0]) for row in db.execute(f'SELECT "{field}" FROM "{table}"')}


def same(a, b):
    try:
        return a is not None and b is not None and a == b
    except Exception:
        return False


# The main window's Tab order; each lookup box with the table and column its list shows.
TAB_ORDER = [
    ("Заказчик", ("Организация", "Организация")),
    ("Защитное средство", ("защитное средство", "Средство")),
    ("Заводской №", None),
    ("Количество", None),
    ("Заключение", ("заключение", "Заключение")),
    ("Испытание провел", ("Испытание провел", "ФИО")),
    ("Порог зажигания", ("Порогток", "Порог ажигания")),
    ("Ток утечки", ("Ток", "Ток утечки через изделие")),
    ("№ протокола", None),
    ("Специальное требование", None),
    ("Дата", None),
]


def focus_events_since(mark):
    return [e for e in events[mark:] if e[0].startswith("object:state-changed:focused") and e[2] == 1]


def last_focus_since(mark):
    """The index in `events` of the last focus that arrived since `mark`, or None."""
    found = [i for i in range(mark, len(events))
             if events[i][0].startswith("object:state-changed:focused") and events[i][2] == 1]
    return found[-1] if found else None


def read_main_window():
    process, app = start({})
    try:
        frame = next(f for f in walk(app) if f.getRoleName() == "frame" and f.name == MAIN)
        check(not any(node.getRoleName() == "frame" and node.name == "Form8" for node in walk(app)),
              "the hidden holder window is on the bus")
        keys("Escape")
        pump(0.5)
        focused = [n for n in walk(frame) if states(n).contains(pyatspi.STATE_FOCUSED)]
        check(focused and focused[0].name == TAB_ORDER[0][0], "the main window opens on the customer's box")

        current = focused[0] if focused else None
        for index, (name, listed) in enumerate(TAB_ORDER):
            if current is None or not check(current.name == name, f"Tab reaches {current and current.name!r}, not {name!r}"):
                break
            if listed:
                check(current.getRoleName() == "combo box", f"{name}: role {current.getRoleName()}")
                mark = len(events)
                keys("Down")
                pump(1)
                shown = text_of(current)
                check(shown is not None and shown in column(*listed),
                      f"{name}: reads {shown!r} after a selection, not one of its list's texts")
                check(not states(current).contains(pyatspi.STATE_EDITABLE), f"{name}: said to be editable")
                told = [e[0] for e in events[mark:] if same(e[1], current)]
                check(any(t.startswith("object:text-changed:insert") for t in told)
                      and any(t.startswith("object:selection-changed") for t in told),
                      f"{name}: the selection of {shown!r} is not announced: {told}")
            if name == "Дата":
                read_calendar(current)
                break
            mark = len(events)
            keys("Tab")
            pump(1)
            arrived = last_focus_since(mark)
            if not check(arrived is not None, f"Tab from {name} announces no focus"):
                break
            _, current, _, _, text_at_focus = events[arrived]
            if current.getRoleName() == "text":
                value = text_of(current)
                check(bool(value) and text_at_focus == value,
                      f"{current.name}: the focus arrives with {text_at_focus!r}, the box holds {value!r}")
                around = [e[0] for e in events[mark:] if same(e[1], current) and e[0].startswith("object:text-changed")]
                check(not around, f"{current.name}: its text is set anew as Tab reaches it: {around}")

        # The next-test date is read with its label and reached from it.
        label = next(n for n in walk(frame) if n.getRoleName() == "label" and n.name == "Дата следующего испытания")
        date = [n for n in walk(frame) if n.getRoleName() == "label" and any(
            r.getRelationType() == pyatspi.RELATION_LABELLED_BY and same(r.getTarget(0), label)
            for r in n.getRelationSet())]
        check(len(date) == 1, "the next-test date is not labelled by «Дата следующего испытания»")
        mark = len(events)
        keys("alt+Cyrillic_ie")
        pump(1)
        arrived = focus_events_since(mark)
        check(arrived and date and same(arrived[-1][1], date[0]), "Alt+Е does not bring the focus to the next-test date")
    finally:
        stop(process)


def read_calendar(date):
    before = text_of(date)
    for opening in (["F4"], ["alt+Down"]):
        mark = len(events)
        keys(*opening)
        pump(1)
        calendar = [e[1] for e in focus_events_since(mark) if e[1].getRoleName() in ("table", "calendar")]
        check(calendar, f"{'+'.join(opening)} does not open the calendar")
        mark = len(events)
        keys("Escape")
        pump(1)
        back = focus_events_since(mark)
        check(back and same(back[-1][1], date), f"Esc after {'+'.join(opening)} does not return to the date")
        check(text_of(date) == before, f"{'+'.join(opening)} changed the date from {before!r} to {text_of(date)!r}")


def open_from_menu(app, item):
    node = next((n for n in walk(app) if n.getRoleName() == "menu item" and n.name == item), None)
    if not check(node is not None, f"no menu item {item!r}"):
        return
    node.queryAction().doAction(0)
    pump(1.5)


def window_frames(pid):
    """The program's shown windows: title and outer rectangle, frame included, in screen pixels."""
    found = subprocess.run(["xdotool", "search", "--onlyvisible", "--pid", str(pid), "--name", ""],
                           capture_output=True, text=True).stdout.split()
    frames = []
    for window in found:
        info = subprocess.run(["xwininfo", "-id", window], capture_output=True, text=True).stdout
        values = dict(line.strip().split(":", 1) for line in info.splitlines() if ":" in line)
        x, y = int(values["Absolute upper-left X"]), int(values["Absolute upper-left Y"])
        w, h = int(values["Width"]), int(values["Height"])
        if w <= 1 or h <= 1:
            continue
        extents = subprocess.run(["xprop", "-id", window, "_NET_FRAME_EXTENTS"], capture_output=True, text=True).stdout
        left = right = top = bottom = 0
        if "=" in extents:
            left, right, top, bottom = (int(v) for v in extents.split("=")[1].split(","))
        title = subprocess.run(["xdotool", "getwindowname", window], capture_output=True, text=True).stdout.strip()
        if not title:  # parts of the window manager's frames
            continue
        frames.append((title, x - left, y - top, w + left + right, h + top + bottom))
    return frames


def windows_at_scale_two():
    process, app = start({"QT_SCALE_FACTOR": "2"})
    try:
        for item in ("Организация", "Средства защиты", "Параметры испытания", "Заключение", "Добавить сотрудника",
                     "Журнал испытаний", "Сроки испытаний", "История изменений"):
            open_from_menu(app, item)
        pump(2)
        check(not any(app.getChildAtIndex(i).name == "Form8" for i in range(app.childCount)),
              "the hidden holder window is on the bus once the other windows opened")
        frames = window_frames(process.pid)
        titles = {f[0] for f in frames}
        check({MAIN, "Журнал испытаний", "Сроки испытаний", "История изменений"} <= titles and len(frames) >= 9,
              f"not every window opened: {sorted(titles)}")
        for title, x, y, w, h in frames:
            check(x >= 0 and y >= 0 and x + w <= SCREEN[0] and y + h <= SCREEN[1],
                  f"«{title}» opens at {x},{y} sized {w}x{h}, beyond the {SCREEN[0]}x{SCREEN[1]} screen")
        for title in ("Журнал испытаний", "Сроки испытаний", "История изменений"):
            window = next((app.getChildAtIndex(i) for i in range(app.childCount)
                           if app.getChildAtIndex(i).name == title), None)
            if not check(window is not None, f"«{title}» is not on the bus"):
                continue
            outer = window.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
            buttons = [n for n in walk(window)
                       if n.getRoleName() == "push button" and states(n).contains(pyatspi.STATE_SHOWING)]
            check("Закрыть" in [b.name for b in buttons], f"«{title}»: no button «Закрыть» shown")
            for button in buttons:
                r = button.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
                check(r.x >= outer.x and r.y >= outer.y and r.x + r.width <= outer.x + outer.width
                      and r.y + r.height <= outer.y + outer.height,
                      f"«{title}»: the button «{button.name}» lies outside its window")
            for node in walk(window):
                if node.getRoleName() in ("text", "spin button", "table", "check box"):
                    check(bool(node.name), f"«{title}»: a {node.getRoleName()} without a name")
    finally:
        stop(process)


# What orca listens to, among the rest.
pyatspi.Registry.registerEventListener(on_event, "object:state-changed:focused", "object:text-changed",
                                       "object:selection-changed", "object:property-change:accessible-name",
                                       "object:property-change:accessible-value", "object:value-changed")
read_main_window()
windows_at_scale_two()
if failures:
    sys.exit(f"{len(failures)} failure(s)")
print("the screen reader reads every value; every window fits at scale 2")
