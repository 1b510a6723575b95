#!/usr/bin/env python3
"""MR4Tray on a real X display: Xvfb with the trayer notification area, the
built service, and a stand-in for the helper's status page. The icon must be
embedded and green (Running), a left click must open its menu, a second start
must end at once, and "close" on the guard socket must end the program.
Screenshots go to build/screenshots/. Exits 77 (skipped) without the tools."""
import glob, os, random, shutil, signal, socket, string, subprocess, sys, tempfile, time, urllib.request

BIN, TEST_DIR = sys.argv[1], sys.argv[2]
SHOTS = os.path.join(os.path.dirname(BIN.rstrip("/")), "screenshots")
NEEDED = ["Xvfb", "trayer", "xdotool", "ffmpeg"]
if any(shutil.which(t) is None for t in NEEDED):
    print("skipped: needs " + " ".join(NEEDED))
    sys.exit(77)

work = tempfile.mkdtemp(prefix="tray-desktop-")
children = []


def start(args, **kw):
    p = subprocess.Popen(args, stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, **kw)
    children.append(p)
    return p


def wait_for(what, check, limit=30):
    deadline = time.monotonic() + limit
    while time.monotonic() < deadline:
        value = check()
        if value:
            return value
        time.sleep(0.2)
    raise SystemExit("FAILED: " + what)


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def xdo(env, *args):
    r = subprocess.run(["xdotool", *args], env=env, capture_output=True, text=True)
    return r.stdout.split() if r.returncode == 0 else []


def shot(env, name, size="640x200"):
    os.makedirs(SHOTS, exist_ok=True)
    path = os.path.join(SHOTS, name + ".png")
    subprocess.run(["ffmpeg", "-loglevel", "error", "-y", "-f", "x11grab", "-video_size", size, "-i", env["DISPLAY"],
                    "-frames:v", "1", path], check=True, env=env)
    return path


def pixels(env, x, y, side):
    """The RGB pixels of a square of the screen."""
    raw = subprocess.run(["ffmpeg", "-loglevel", "error", "-f", "x11grab", "-video_size", "%dx%d" % (side, side),
                          "-i", "%s+%d,%d" % (env["DISPLAY"], x, y), "-frames:v", "1", "-f", "rawvideo", "-pix_fmt",
                          "rgb24", "-"], capture_output=True, check=True, env=env).stdout
    return [tuple(raw[i:i + 3]) for i in range(0, len(raw) - 2, 3)]


try:
    # The display, with a notification area at its top.
    read_fd, write_fd = os.pipe()
    start(["Xvfb", "-displayfd", str(write_fd), "-screen", "0", "640x480x24", "-nolisten", "tcp"], pass_fds=(write_fd,))
    os.close(write_fd)
    display = ":" + os.read(read_fd, 16).decode().strip()
    runtime = os.path.join(work, "runtime")
    os.mkdir(runtime, 0o700)
    env = dict(os.environ, DISPLAY=display, XDG_RUNTIME_DIR=runtime)
    env.pop("QT_QPA_PLATFORM", None)
    start(["trayer", "--edge", "top", "--align", "left", "--widthtype", "request", "--height", "32",
           "--SetDockType", "true", "--transparent", "false"], env=env)
    wait_for("trayer window", lambda: xdo(env, "search", "--class", "trayer"))

    # The helper's status page and the service.
    helper = start(["python3", os.path.join(TEST_DIR, "trayTestServer.py")])
    helper_port = int(helper.stdout.readline())
    port = free_port()
    appdata = os.path.join(work, "appdata", "Ardentis Mosaro")
    os.makedirs(appdata)
    os.makedirs(os.path.join(work, "root"))
    with open(os.path.join(appdata, "Mosaro4.ini"), "w") as f:
        f.write("[General]\nAppTitle=Mosaro Desktop Test\n[Paths]\nVRXRoot=%s\n[Server Options]\nPort=%d\n"
                "[Tray]\nServerPort=%d\nQueryIntervalMS=500\n" % (os.path.join(work, "root"), port, helper_port))
    key = os.path.join(work, "settings.key")
    with open(key, "w") as f:
        f.write("".join(random.choice(string.ascii_letters) for _ in range(22)))
    os.chmod(key, 0o600)
    env.update(MOSARO_APPDATA=os.path.join(work, "appdata"), MOSARO_SETTINGS_KEY_FILE=key)
    start([os.path.join(BIN, "Mosaro4")], env=env)

    def service_answers():
        try:
            urllib.request.urlopen("http://127.0.0.1:%d/" % port, timeout=2)
        except urllib.error.HTTPError:
            return True
        except OSError:
            return False
        return True

    wait_for("service on port %d" % port, service_answers)

    # The tray: after its 3 s pause the icon sits in the notification area.
    tray = start([os.path.join(BIN, "MR4Tray")], env=env)
    icon = wait_for("icon embedded in the tray", lambda: xdo(env, "search", "--onlyvisible", "--class", "MR4Tray"))[0]
    geometry = dict(line.split("=") for line in xdo(env, "getwindowgeometry", "--shell", icon))
    x, y = int(geometry["X"]) + int(geometry["WIDTH"]) // 2, int(geometry["Y"]) + int(geometry["HEIGHT"]) // 2

    def picture_is(test):
        # Most of the picture is its fill colour.
        square = pixels(env, x - 6, y - 6, 12)
        return lambda: sum(1 for px in pixels(env, x - 6, y - 6, 12) if test(*px)) > len(square) // 3

    running_green = picture_is(lambda r, g, b: g > 120 and r < 100 and b < 100)
    stopped_red = picture_is(lambda r, g, b: r > 150 and g < 80 and b < 80)

    wait_for("Running picture (green) at %d,%d" % (x, y), running_green, 20)
    print("icon screenshot:", shot(env, "tray-xvfb-icon"))

    # A left click opens the menu as a window of its own.
    before = len(xdo(env, "search", "--onlyvisible", "--class", "MR4Tray"))
    xdo(env, "mousemove", str(x), str(y), "click", "1")
    wait_for("menu window", lambda: len(xdo(env, "search", "--onlyvisible", "--class", "MR4Tray")) > before, 10)
    time.sleep(0.5)
    print("menu screenshot:", shot(env, "tray-xvfb-menu", "640x300"))
    xdo(env, "key", "Escape")

    # A second start ends at once with 0.
    second = subprocess.run([os.path.join(BIN, "MR4Tray")], env=env, timeout=20, capture_output=True)
    if second.returncode != 0:
        raise SystemExit("FAILED: second start exit code %d" % second.returncode)

    # The helper goes away: 20 s after the start the tray reads Stopped and
    # says so in a balloon.
    helper.stdin.close()
    helper.wait(timeout=10)
    wait_for("Stopped picture (red)", stopped_red, 40)
    time.sleep(0.5)
    print("balloon screenshot:", shot(env, "tray-xvfb-stopped", "640x480"))

    # "close" on the guard socket ends the program in order.
    sockets = glob.glob(os.path.join(runtime, "mosaro", "JQ_*.sock"))
    if not sockets:
        raise SystemExit("FAILED: no guard socket in " + runtime)
    with socket.socket(socket.AF_UNIX) as s:
        s.settimeout(5)
        s.connect(sockets[0])
        s.sendall(b"close\n")
        answer = s.recv(16)
    if answer != b"ok\n":
        raise SystemExit("FAILED: guard answered %r" % answer)
    code = tray.wait(timeout=15)
    if code != 0:
        raise SystemExit("FAILED: tray exit code %d" % code)
    print("1 passed, 0 failed")
finally:
    for p in reversed(children):
        if p.poll() is None:
            p.send_signal(signal.SIGTERM)
            try:
                p.wait(timeout=10)
            except subprocess.TimeoutExpired:
                p.kill()
                p.wait()
    shutil.rmtree(work, ignore_errors=True)
