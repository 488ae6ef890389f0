#!/usr/bin/python3
"""The page of `velmora serve` in a real browser (headless Chromium driven by
Selenium): the user's round of tuning a look, checked against what the
command renders, on the example (8-bit) and on a linear half-float plate.

Usage: serve_page_test.py VELMORA EXAMPLES_DIR OUTPUT_DIR
Screenshots of each step go to OUTPUT_DIR. Exit code 0 when every check holds.
"""
import base64
import json
import math
import os
import re
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import time
import zlib

from selenium import webdriver
from selenium.common.exceptions import TimeoutException
from selenium.webdriver.chrome.service import Service
from selenium.webdriver.common.action_chains import ActionChains
from selenium.webdriver.common.actions.wheel_input import ScrollOrigin
from selenium.webdriver.common.by import By
from selenium.webdriver.common.keys import Keys
from selenium.webdriver.support.ui import Select, WebDriverWait

TIMEOUT = 30


def decode_png(data):
    """Pixels of an 8-bit, non-interlaced grey, RGB or RGBA PNG as
    (width, height, channels, bytes)."""
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        raise ValueError("not a PNG file")
    pos, idat, header = 8, b"", None
    while pos < len(data):
        length, kind = struct.unpack(">I4s", data[pos:pos + 8])
        chunk = data[pos + 8:pos + 8 + length]
        pos += 12 + length
        if kind == b"IHDR":
            header = struct.unpack(">IIBBBBB", chunk)
        elif kind == b"IDAT":
            idat += chunk
    width, height, depth, colour, _, _, interlace = header
    channels = {0: 1, 2: 3, 4: 2, 6: 4}[colour]
    if depth != 8 or interlace:
        raise ValueError("only 8-bit non-interlaced PNG files are read here")
    raw = zlib.decompress(idat)
    stride = width * channels
    out = bytearray(height * stride)
    previous = bytearray(stride)
    for y in range(height):
        kind = raw[y * (stride + 1)]
        line = bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for x in range(stride):
            a = line[x - channels] if x >= channels else 0
            b = previous[x]
            c = previous[x - channels] if x >= channels else 0
            if kind == 1:
                line[x] = (line[x] + a) & 255
            elif kind == 2:
                line[x] = (line[x] + b) & 255
            elif kind == 3:
                line[x] = (line[x] + (a + b) // 2) & 255
            elif kind == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                predictor = a if pa <= pb and pa <= pc else (b if pb <= pc else c)
                line[x] = (line[x] + predictor) & 255
        out[y * stride:(y + 1) * stride] = line
        previous = line
    return width, height, channels, bytes(out)


class Checks:
    def __init__(self):
        self.failures = []

    def expect(self, condition, what):
        print(("ok   " if condition else "FAIL ") + what, flush=True)
        if not condition:
            self.failures.append(what)


def start_server(velmora, work, scene, tag):
    env = dict(os.environ, XDG_CONFIG_HOME=os.path.join(work, "config"))
    out = open(os.path.join(work, tag + ".stdout"), "w+")
    err = open(os.path.join(work, tag + ".stderr"), "w+")
    process = subprocess.Popen([velmora, "serve"] + scene,
                               stdout=out, stderr=err, stdin=subprocess.DEVNULL, env=env)
    deadline = time.time() + TIMEOUT
    while time.time() < deadline and process.poll() is None:
        out.seek(0)
        line = out.readline()
        if line.endswith("\n"):
            return process, line.strip(), env
        time.sleep(0.05)
    # Not yet among the servers the caller stops: stopped here, by its pid.
    if process.poll() is None:
        process.kill()
    process.wait()
    err.seek(0)
    raise RuntimeError("velmora serve printed no address: " + err.read())


def start_browser(work, downloads):
    options = webdriver.ChromeOptions()
    options.binary_location = shutil.which("chromium") or "/usr/bin/chromium"
    for argument in ["--headless=new", "--disable-gpu", "--disable-background-networking",
                     "--disable-component-update", "--disable-sync", "--no-first-run",
                     "--disable-dev-shm-usage", "--window-size=1280,860",
                     "--user-data-dir=" + os.path.join(work, "chromium-profile")]:
        options.add_argument(argument)
    # The viewer draws with WebGL2, which a machine without a graphics card
    # gets from Chromium's software renderer only when asked for it.
    options.add_argument("--enable-unsafe-swiftshader")
    # Chromium's sandbox refuses to start as root (CI runs as root).
    if os.geteuid() == 0:
        options.add_argument("--no-sandbox")
    options.add_experimental_option("prefs", {"download.default_directory": downloads,
                                              "download.prompt_for_download": False})
    service = Service(shutil.which("chromedriver") or "/usr/bin/chromedriver")
    driver = webdriver.Chrome(service=service, options=options)
    driver.execute_cdp_cmd("Browser.setDownloadBehavior",
                           {"behavior": "allow", "downloadPath": downloads})
    return driver


def wait_idle(driver):
    WebDriverWait(driver, TIMEOUT).until(
        lambda d: d.execute_script("return window.velmoraIdle && window.velmoraIdle()"))


def controls(driver):
    return driver.execute_async_script(
        "const done = arguments[0];"
        "fetch('/api/controls').then(r => r.json()).then(done, e => done(String(e)));")


def row(rows, label):
    return next(r for r in rows if r["label"] == label)


def frame_samples(driver, which="frame"):
    """The samples of a frame the viewer holds ("frame", "original" or "b"),
    as the page received them: (width, height, associated, [floats])."""
    got = driver.execute_script(
        "const f = window.velmoraDisplay.frames[arguments[0]]; if (!f) return null;"
        "const u = new Uint8Array(f.samples.buffer); let s = '';"
        "for (let i = 0; i < u.length; i += 8192) s += String.fromCharCode(...u.subarray(i, i + 8192));"
        "return [f.width, f.height, f.associated, btoa(s)];", which)
    if not got:
        return None
    width, height, associated, encoded = got
    data = base64.b64decode(encoded)
    return width, height, associated, list(struct.unpack("<%de" % (len(data) // 2), data))


def png_floats(path):
    """An 8-bit PNG's samples as floats (RGBA), as the page receives them."""
    with open(path, "rb") as f:
        width, height, channels, data = decode_png(f.read())
    if channels != 4:
        raise ValueError("expected RGBA")
    return width, height, [b / 255 for b in data]


def exr_floats(path):
    """An image's samples as floats, RGBA, through oiiotool --dumpdata."""
    text = subprocess.run(["oiiotool", "--dumpdata", path], capture_output=True, text=True,
                          check=True).stdout
    width, height = map(int, re.search(r":\s+(\d+) x\s+(\d+)", text).groups())
    values = []
    for line in text.splitlines():
        if line.strip().startswith("Pixel ("):
            values.extend(float(v) for v in line.split(":", 1)[1].split())
    return width, height, values


def plain_over(work):
    """The example's foreground over its background, straight colour, as a
    compositor's Over gives it: (width, height, [floats])."""
    with open(os.path.join(EXAMPLES, "foreground.png"), "rb") as f:
        width, height, _, fg = decode_png(f.read())
    background = os.path.join(work, "background.png")
    subprocess.run(["oiiotool", os.path.join(EXAMPLES, "background.jpg"), "-o", background],
                   check=True, capture_output=True)
    with open(background, "rb") as f:
        _, _, _, bg = decode_png(f.read())
    values = []
    for i in range(width * height):
        a = fg[4 * i + 3] / 255
        for c in range(3):
            values.append((fg[4 * i + c] / 255 * a + bg[3 * i + c] / 255 * (1 - a)) / 1.0)
        values.append(1.0)
    return width, height, values


def half_close(a, b, ulps=1.0):
    """Equal within `ulps` units of half-float precision at b's magnitude."""
    return abs(a - b) <= ulps * max(abs(b) / 1024, 2 ** -24)


def same_samples(shown, expected, ulps=1.0):
    return (shown is not None and shown[0] == expected[0] and shown[1] == expected[1] and
            len(shown[3]) == len(expected[2]) and
            all(half_close(a, b, ulps) for a, b in zip(shown[3], expected[2])))


def render(velmora, env, work, args, name):
    path = os.path.join(work, name)
    subprocess.run([velmora, "render", "-q"] + args + ["-o", path], check=True, env=env)
    return path


def probe(driver):
    """What the pixel probe says: (x, y, [r, g, b, a]) from its text."""
    text = driver.find_element(By.ID, "probe").text
    found = re.match(r"x (\d+)\s+y (\d+).*?R (\S+)\s+G (\S+)\s+B (\S+)\s+A (\S+)", text)
    if not found:
        return None
    x, y = int(found.group(1)), int(found.group(2))
    return x, y, [float(v) for v in found.groups()[2:]]


def point_at(driver, canvas, dx, dy):
    """Moves the pointer to (dx, dy) from the canvas's centre."""
    ActionChains(driver).move_to_element_with_offset(canvas, dx, dy).perform()


def shown_colour(driver, dx, dy):
    """The screen's bytes at (dx, dy) from the canvas's centre."""
    return driver.execute_script(
        "const c = document.getElementById('canvas'); const b = c.getBoundingClientRect();"
        "const d = window.velmoraDisplay;"
        "const [x, y] = d.canvasPoint(b.left + b.width / 2 + arguments[0], b.top + b.height / 2 + arguments[1]);"
        "d.draw(); return d.shownAt(x, y);", dx, dy)


def srgb(v):
    v = max(v, 0.0)
    return 12.92 * v if v <= 0.0031308 else 1.055 * v ** (1 / 2.4) - 0.055


def byte_of(v):
    return round(min(max(v, 0.0), 1.0) * 255)


def press(driver, *keys, modifiers=()):
    driver.execute_script("document.activeElement && document.activeElement.blur()")
    chain = ActionChains(driver)
    for m in modifiers:
        chain.key_down(m)
    chain.send_keys(*keys)
    for m in reversed(modifiers):
        chain.key_up(m)
    chain.perform()


def linear_plate(work):
    """A linear half-float EXR plate and background, as a compositor brings
    them: the example's pictures, display-encoded to linear."""
    paths = []
    for name, source in (("plate.exr", "foreground.png"), ("back.exr", "background.jpg")):
        path = os.path.join(work, name)
        subprocess.run(["oiiotool", os.path.join(EXAMPLES, source), "--colorconvert", "sRGB",
                        "linear", "-d", "half", "-o", path], check=True, capture_output=True)
        paths.append(path)
    return paths


EXAMPLES = ""


def open_page(driver, url):
    driver.get(url)
    WebDriverWait(driver, TIMEOUT).until(
        lambda d: d.execute_script("return document.body.dataset.ready === 'true'"))
    wait_idle(driver)


def example_round(driver, checks, velmora, env, work, url, output, downloads):
    """The example scene, 8-bit: the panel, the frames, the wipe, the
    command, undo, reset, range refusals, presets."""
    wait = WebDriverWait(driver, TIMEOUT)
    fg = ["-f", os.path.join(EXAMPLES, "foreground.png"), "-b", os.path.join(EXAMPLES, "background.jpg"),
          "--uncollapsed"]
    open_page(driver, url)
    checks.expect("?token=" not in driver.current_url, "the token leaves the address bar")
    driver.save_screenshot(os.path.join(output, "1-opened.png"))
    checks.expect(driver.find_element(By.ID, "composition").is_selected(),
                  "Composition is on, the scene having a background")
    checks.expect(driver.find_element(By.ID, "transform").get_attribute("value") == "srgb" and
                  driver.execute_script("return window.velmoraDisplay.toDisplay.encode") is False,
                  "sRGB samples are shown as they are: the working space is the display's")
    checks.expect(driver.find_element(By.ID, "working-space").text.startswith("sRGB") and
                  "working space sRGB" in driver.find_element(By.ID, "scene-name").text,
                  "the working space is the foreground's sRGB, and said")

    # The rasterization warning, with Silence Warnings then visible.
    warning = driver.find_element(By.ID, "warning")
    checks.expect(warning.is_displayed() and
                  "continuous rasterization" in warning.text, "the warning is shown")
    checks.expect(len(driver.find_elements(By.CSS_SELECTOR, "#controls input[type=checkbox]"))
                  > 0 and "Silence Warnings" in driver.find_element(By.ID, "controls").text,
                  "Silence Warnings is visible")
    driver.find_element(By.ID, "warning-close").click()

    # Drag Wrap Width: the value follows, frames come back, and the drag
    # undoes as one step.
    frames_before = int(driver.execute_script("return document.body.dataset.frames"))
    wrap = driver.find_element(By.CSS_SELECTOR, "input[type=range][aria-label='Wrap Width']")
    ActionChains(driver).click_and_hold(wrap).move_by_offset(-30, 0).pause(0.2) \
        .move_by_offset(-20, 0).pause(0.2).release().perform()
    wait_idle(driver)
    wrap_width = row(controls(driver), "Wrap Width")["value"]
    checks.expect(wrap_width != 100, "dragging Wrap Width changed it (now %s)" % wrap_width)
    number = driver.find_element(By.CSS_SELECTOR, "input[aria-label='Wrap Width value']")
    checks.expect(abs(float(number.get_attribute("value")) - wrap_width) < 1e-3,
                  "the number field shows the value")
    frames_after = int(driver.execute_script("return document.body.dataset.frames"))
    checks.expect(frames_after > frames_before, "new frames arrived while dragging")
    checks.expect(re.search(r"change → frame \d+ ms", driver.find_element(By.ID, "render-time").text),
                  "the page shows its change-to-frame time")
    driver.save_screenshot(os.path.join(output, "2-wrap-width.png"))

    # View to Wrap Matte greys the blend controls at once.
    Select(driver.find_element(By.CSS_SELECTOR, "select[aria-label='View']")) \
        .select_by_visible_text("Wrap Matte")
    wait_idle(driver)
    blend_mode = driver.find_element(By.CSS_SELECTOR, "select[aria-label='Blend Mode']")
    blend = driver.find_element(By.CSS_SELECTOR,
                                "input[type=range][aria-label='Blend With Original']")
    checks.expect(not blend_mode.is_enabled() and not blend.is_enabled(),
                  "Wrap Matte greys Blend Mode and Blend With Original")
    driver.save_screenshot(os.path.join(output, "3-wrap-matte.png"))

    # The frame shown is what velmora render writes for these settings, the
    # composition while it is on, the layer alone once it is off.
    look = ["--set", "Wrap Width=%r" % wrap_width, "--view", "Wrap Matte", "--downsample", "2"]
    composed = png_floats(render(velmora, env, work, fg + look + ["--composite"], "composed.png"))
    checks.expect(same_samples(frame_samples(driver), composed, 0.5),
                  "with Composition on, the frame shown holds render --composite's pixels")
    driver.find_element(By.ID, "composition").click()
    wait_idle(driver)
    alone = png_floats(render(velmora, env, work, fg + look, "alone.png"))
    shown = frame_samples(driver)
    checks.expect(same_samples(shown, alone, 0.5) and not shown[2],
                  "with Composition off, the frame shown holds render's pixels, straight "
                  "(%dx%d)" % (alone[0], alone[1]))

    # The wipe: the foreground as it came on the left, at the viewer's
    # resolution; with Composition on a plain Over of it.
    driver.find_element(By.ID, "wipe").click()
    wait_idle(driver)
    original = frame_samples(driver, "original")
    checks.expect(original is not None and original[:2] == alone[:2],
                  "the wipe's original is at the viewer's resolution")
    driver.save_screenshot(os.path.join(output, "3b-wipe.png"))
    driver.find_element(By.ID, "composition").click()
    Select(driver.find_element(By.ID, "resolution")).select_by_value("1")
    wait_idle(driver)
    over = frame_samples(driver, "original")
    checks.expect(over is not None and same_samples(over, plain_over(work), 1.0),
                  "with Composition on, the wipe compares against a plain Over")
    driver.save_screenshot(os.path.join(output, "3c-wipe-over.png"))
    driver.find_element(By.ID, "wipe").click()
    Select(driver.find_element(By.ID, "resolution")).select_by_value("2")
    wait_idle(driver)

    # Gamma Info's alert as a dialog.
    group = driver.find_element(By.XPATH, "//summary[text()='Linear Workflow']")
    group.click()
    driver.find_element(By.XPATH, "//button[text()='Gamma Info']").click()
    wait.until(lambda d: d.find_element(By.ID, "alert").get_attribute("open") is not None)
    alert_text = driver.find_element(By.ID, "alert-text").text
    expected = subprocess.run([velmora, "click", "Gamma Info"], capture_output=True,
                              text=True, env=env).stdout.strip()
    checks.expect(alert_text.strip() == expected, "the Gamma Info dialog says %r" % alert_text)
    driver.save_screenshot(os.path.join(output, "4-gamma-info.png"))
    driver.find_element(By.ID, "alert-close").click()
    wait_idle(driver)

    # Unticking Auto Detect Gamma shows Gamma Correction and hides Gamma Info.
    driver.find_element(By.XPATH, "//label[contains(., 'Auto Detect Gamma')]/input").click()
    wait_idle(driver)
    checks.expect(not driver.find_elements(By.XPATH, "//button[text()='Gamma Info']"),
                  "Gamma Info is hidden once Auto Detect Gamma is off")
    checks.expect(driver.find_element(
        By.XPATH, "//label[contains(., 'Gamma Correction')]/input").is_enabled(),
        "Gamma Correction is enabled once Auto Detect Gamma is off")
    driver.save_screenshot(os.path.join(output, "5-auto-detect-off.png"))

    # A number past the range is refused on the page, in its words, and the
    # field shows the effect's value again.
    number = driver.find_element(By.CSS_SELECTOR, "input[aria-label='Exposure value']")
    number.clear()
    number.send_keys("7", Keys.ENTER)
    wait_idle(driver)
    status = driver.find_element(By.ID, "status").text
    checks.expect(number.get_attribute("value") == "1" and
                  status == "Exposure goes from 0 to 5; it stays at 1." and
                  row(controls(driver), "Exposure")["value"] == 1,
                  "Exposure 7 is refused visibly (%r)" % status)
    driver.save_screenshot(os.path.join(output, "5b-refused.png"))

    # Undo brings the value and the frame back; redo the change again. On
    # the final composite, which Wrap Width changes.
    Select(driver.find_element(By.CSS_SELECTOR, "select[aria-label='View']")) \
        .select_by_visible_text("Final Composite")
    wait_idle(driver)
    number = driver.find_element(By.CSS_SELECTOR, "input[aria-label='Wrap Width value']")
    before = frame_samples(driver)
    number.clear()
    number.send_keys("250", Keys.ENTER)
    wait_idle(driver)
    changed = frame_samples(driver)
    press(driver, "z", modifiers=(Keys.CONTROL,))
    wait_idle(driver)
    undone = frame_samples(driver)
    checks.expect(row(controls(driver), "Wrap Width")["value"] == wrap_width and
                  abs(float(number.get_attribute("value")) - wrap_width) < 1e-3 and
                  changed[3] != before[3] and undone[3] == before[3],
                  "Ctrl+Z restores the previous value and frame")
    press(driver, "z", modifiers=(Keys.CONTROL, Keys.SHIFT))
    wait_idle(driver)
    checks.expect(row(controls(driver), "Wrap Width")["value"] == 250 and
                  frame_samples(driver)[3] == changed[3], "Ctrl+Shift+Z redoes it")

    # Double-clicking a control's name sets its default; the Undo button
    # takes it back.
    name = driver.find_element(By.XPATH, "//div[@class='row']/span[text()='Wrap Width']")
    ActionChains(driver).double_click(name).perform()
    wait_idle(driver)
    checks.expect(row(controls(driver), "Wrap Width")["value"] == 100,
                  "double-clicking Wrap Width's name resets it")
    driver.find_element(By.ID, "undo").click()
    wait_idle(driver)
    checks.expect(row(controls(driver), "Wrap Width")["value"] == 250, "Undo takes the reset back")

    # Save preset downloads the preset of these settings; Copy command
    # gives the render command line for them, and says so.
    preset = driver.execute_async_script(
        "const done = arguments[0];"
        "fetch('/api/preset?composition=1').then(r => r.json()).then(done, e => done(String(e)));")
    driver.find_element(By.ID, "save-preset").click()
    saved = os.path.join(downloads, "velmora-preset.json")
    deadline = time.time() + TIMEOUT
    while time.time() < deadline and not os.path.exists(saved):
        time.sleep(0.05)
    text = open(saved).read() if os.path.exists(saved) else ""
    checks.expect(text and text == preset["file"], "Save preset downloads the preset file")
    held = {c["label"]: c["value"] for c in json.loads(text)["controls"]} if text else {}
    checks.expect(held.get("Auto Detect Gamma") is False and
                  held.get("Wrap Width") == 250 and
                  "View" not in held, "the preset holds the look changed on the page, not the View")
    driver.find_element(By.ID, "copy-command").click()
    wait.until(lambda d: d.execute_script("return document.body.dataset.command"))
    command = driver.execute_script("return document.body.dataset.command")
    checks.expect(command == preset["command"] and command.startswith("velmora render ") and
                  " -o out.png " in command and command.endswith(" --composite"),
                  "Copy command gives the render command line of what is shown")
    note = driver.find_element(By.ID, "status").text
    checks.expect(note.startswith("Copied the render command") or
                  note == "Copy the selected command below.",
                  "Copy command says what it did (%r)" % note)
    driver.save_screenshot(os.path.join(output, "6-preset.png"))

    # The background read as linear light instead: the frame changes, the
    # copied command says so and keeps the working space; Undo takes it back.
    before = frame_samples(driver)
    Select(driver.find_element(By.ID, "background-colourspace")).select_by_value("linear")
    wait_idle(driver)
    changed = frame_samples(driver)
    command = driver.execute_async_script(
        "const done = arguments[0];"
        "fetch('/api/preset?composition=1').then(r => r.json()).then(a => done(a.command), e => done(String(e)));")
    checks.expect(changed[3] != before[3] and "--background-colorspace linear" in command and
                  "--working-space sRGB" in command,
                  "an input's colour space changes the frame and the copied command (%s)" % command)
    driver.save_screenshot(os.path.join(output, "6b-background-linear.png"))
    driver.find_element(By.ID, "undo").click()
    wait_idle(driver)
    checks.expect(driver.find_element(By.ID, "background-colourspace").get_attribute("value") == ""
                  and frame_samples(driver)[3] == before[3],
                  "Undo reads the background in its own colour space again")

    # Loading a preset file sets the controls it holds.
    look = os.path.join(work, "look.json")
    subprocess.run([velmora, "params", "-q", "--set", "Wrap Width=321", "--set", "Blend Mode=Add",
                    "--set", "Tint / Saturation=40", "--save-preset", look], check=True, env=env)
    driver.find_element(By.ID, "preset-file").send_keys(look)
    wait.until(lambda d: d.execute_script("return window.velmoraIdle()") and
               row(controls(d), "Wrap Width")["value"] == 321)
    wait_idle(driver)
    now = controls(driver)
    checks.expect(row(now, "Blend Mode")["value"] == 5 and row(now, "Tint / Saturation")["value"] == 40
                  and row(now, "Auto Detect Gamma")["value"] is True and
                  driver.find_element(By.CSS_SELECTOR, "input[aria-label='Wrap Width value']")
                  .get_attribute("value") == "321",
                  "loading a preset file sets the controls it holds")
    driver.save_screenshot(os.path.join(output, "7-preset-loaded.png"))

    # The shortcuts, listed by '?'.
    press(driver, "?")
    dialog = driver.find_element(By.ID, "shortcuts")
    checks.expect(dialog.get_attribute("open") is not None and "Ctrl+Z" in dialog.text and
                  "hold" in dialog.text, "? lists the keyboard shortcuts")
    driver.save_screenshot(os.path.join(output, "8-shortcuts.png"))
    driver.find_element(By.ID, "shortcuts-close").click()


def linear_round(driver, checks, velmora, env, work, url, output):
    """A linear half-float plate: the probe against the EXR render writes,
    the view transform, the viewer's exposure, zoom and pan, A/B."""
    plate, back = linear_plate(work)
    open_page(driver, url)
    checks.expect(driver.find_element(By.ID, "transform").get_attribute("value") == "srgb" and
                  "float" in driver.find_element(By.ID, "scene-name").text,
                  "a linear float scene is shown through sRGB")
    driver.save_screenshot(os.path.join(output, "9-linear.png"))
    canvas = driver.find_element(By.ID, "canvas")
    Select(driver.find_element(By.ID, "backdrop")).select_by_value("black")

    # The probe reads the numbers render writes into the EXR.
    rendered = exr_floats(render(velmora, env, work, ["-f", plate, "-b", back, "--composite",
                                                      "--downsample", "2"], "probe.exr"))
    width = rendered[0]
    points = [(-40, -60), (0, 0), (70, 90), (-120, 30)]
    good = 0
    for dx, dy in points:
        point_at(driver, canvas, dx, dy)
        found = probe(driver)
        if not found:
            continue
        x, y, value = found
        at = (y * width + x) * 4
        if all(half_close(a, b, 1.0) for a, b in zip(value, rendered[2][at:at + 4])):
            good += 1
    checks.expect(good == len(points), "the probe shows the EXR's values at %d of %d points"
                  % (good, len(points)))
    checks.expect("(linear values)" in driver.find_element(By.ID, "probe").text,
                  "the probe says its values are the working space's")

    # sRGB and raw differ as the transform says; the viewer's exposure
    # scales, and neither touches the effect's controls. At a mid-tone, so
    # that a stop up stays on the screen.
    x, y, dx, dy = driver.execute_script(
        "const d = window.velmoraDisplay, f = d.frames.frame;"
        "const box = d.canvas.getBoundingClientRect(), k = d.canvas.width / box.width;"
        "for (let y = f.height >> 2; y < f.height; y += 2) for (let x = f.width >> 2; x < f.width; x += 2) {"
        "  const v = f.valueAt(x, y);"
        "  if (v[3] !== 1 || !v.slice(0, 3).every((c) => c > 0.03 && c < 0.4)) continue;"
        "  const sx = d.panX + (x + 0.5) * d.sceneWidth / f.width * d.zoom;"
        "  const sy = d.panY + (y + 0.5) * d.sceneHeight / f.height * d.zoom;"
        "  return [x, y, Math.round(sx / k - box.width / 2), Math.round(sy / k - box.height / 2)];"
        "} return [0, 0, 0, 0];")
    point_at(driver, canvas, dx, dy)
    px, py, value = probe(driver)
    checks.expect((px, py) == (x, y), "the probe names the pixel under the cursor (%d, %d)" % (x, y))
    before_controls = controls(driver)
    shown_srgb = shown_colour(driver, dx, dy)
    Select(driver.find_element(By.ID, "transform")).select_by_value("raw")
    shown_raw = shown_colour(driver, dx, dy)
    exposure = driver.find_element(By.ID, "exposure")
    exposure.clear()
    exposure.send_keys("1", Keys.ENTER)
    shown_brighter = shown_colour(driver, dx, dy)
    near = lambda got, want: all(abs(g - w) <= 1 for g, w in zip(got[:3], want))
    checks.expect(near(shown_srgb, [byte_of(srgb(v)) for v in value[:3]]) and
                  near(shown_raw, [byte_of(v) for v in value[:3]]) and
                  near(shown_brighter, [byte_of(2 * v) for v in value[:3]]) and
                  shown_srgb[:3] != shown_raw[:3],
                  "sRGB %s, raw %s and raw +1 stop %s of %s" % (shown_srgb, shown_raw,
                                                               shown_brighter, value))
    Select(driver.find_element(By.ID, "channels")).select_by_value("a")
    checks.expect(near(shown_colour(driver, dx, dy), [byte_of(value[3])] * 3),
                  "the alpha channel view shows alpha")
    driver.save_screenshot(os.path.join(output, "10-raw-alpha.png"))
    press(driver, "0")
    checks.expect(controls(driver) == before_controls,
                  "the viewer's settings leave the effect's controls alone")

    # The wheel zooms around the cursor: the pixel under it stays.
    point_at(driver, canvas, 60, -40)
    before = probe(driver)
    zoom_before = driver.execute_script("return window.velmoraDisplay.zoom")
    ActionChains(driver).scroll_from_origin(ScrollOrigin.from_element(canvas, 60, -40), 0, -400) \
        .perform()
    zoom_after = driver.execute_script("return window.velmoraDisplay.zoom")
    after = probe(driver)
    checks.expect(zoom_after > zoom_before * 1.5 and before and after and before[:2] == after[:2],
                  "wheel zoom (%.2f to %.2f) keeps pixel %s under the cursor (now %s)"
                  % (zoom_before, zoom_after, before and before[:2], after and after[:2]))
    driver.save_screenshot(os.path.join(output, "11-zoomed.png"))

    # Dragging pans: the pixel moves with the pointer.
    ActionChains(driver).move_to_element_with_offset(canvas, 60, -40).click_and_hold() \
        .move_by_offset(-50, 0).move_by_offset(-50, 0).release().perform()
    point_at(driver, canvas, -40, -40)
    panned = probe(driver)
    checks.expect(panned and abs(panned[0] - before[0]) <= 1 and panned[1] == before[1],
                  "dragging pans the picture (%s, then %s)" % (before[:2], panned and panned[:2]))
    press(driver, "f")

    # A/B: the frame kept as B shows while Space is held.
    point_at(driver, canvas, 0, 0)
    a_value = probe(driver)
    press(driver, "s")
    number = driver.find_element(By.CSS_SELECTOR, "input[aria-label='Exposure value']")
    number.clear()
    number.send_keys("3", Keys.ENTER)
    wait_idle(driver)
    point_at(driver, canvas, 0, 0)
    changed = probe(driver)
    driver.execute_script("document.activeElement && document.activeElement.blur()")
    ActionChains(driver).key_down(Keys.SPACE).perform()
    held = probe(driver)
    shown_b = driver.find_element(By.ID, "showing-b").is_displayed()
    driver.save_screenshot(os.path.join(output, "12-holding-b.png"))
    ActionChains(driver).key_up(Keys.SPACE).perform()
    released = probe(driver)
    checks.expect(changed[2] != a_value[2] and held[2] == a_value[2] and shown_b and
                  released[2] == changed[2], "holding Space shows B; releasing it the frame")
    Select(driver.find_element(By.ID, "wipe-against")).select_by_value("b")
    driver.find_element(By.ID, "wipe").click()
    wait_idle(driver)
    point_at(driver, canvas, -150, 0)
    left = driver.find_element(By.ID, "probe").text
    point_at(driver, canvas, 150, 0)
    right = driver.find_element(By.ID, "probe").text
    checks.expect("(B)" in left and right and "(B)" not in right,
                  "the wipe against B shows B on the left (%r | %r)" % (left, right))
    driver.save_screenshot(os.path.join(output, "13-wipe-b.png"))


def stop(server, checks, what):
    if server.poll() is None:
        server.send_signal(signal.SIGTERM)
    try:
        code = server.wait(timeout=TIMEOUT)
    except subprocess.TimeoutExpired:
        server.kill()
        code = server.wait()
    checks.expect(code == 0, "velmora serve (%s) ends with exit code 0 on SIGTERM" % what)


def main():
    global EXAMPLES
    velmora, EXAMPLES, output = sys.argv[1:4]
    os.makedirs(output, exist_ok=True)
    checks = Checks()
    work = tempfile.mkdtemp(prefix="velmora-browser-")
    downloads = os.path.join(work, "downloads")
    os.makedirs(downloads)
    servers = []
    driver = None
    try:
        # Uncollapsed, as a host's layers are, for the effect's warning.
        scene = ["-f", os.path.join(EXAMPLES, "foreground.png"),
                 "-b", os.path.join(EXAMPLES, "background.jpg"), "--uncollapsed"]
        server, url, env = start_server(velmora, work, scene, "example")
        servers.append((server, "example"))
        driver = start_browser(work, downloads)
        example_round(driver, checks, velmora, env, work, url, output, downloads)

        plate, back = linear_plate(work)
        server, url, env = start_server(velmora, work, ["-f", plate, "-b", back], "linear")
        servers.append((server, "linear plate"))
        linear_round(driver, checks, velmora, env, work, url, output)
    except TimeoutException as e:
        checks.expect(False, "the page answered in time (%s)" % e.msg)
    finally:
        if driver:
            try:
                driver.save_screenshot(os.path.join(output, "last.png"))
            finally:
                driver.quit()
        for server, what in servers:
            stop(server, checks, what)
        shutil.rmtree(work, ignore_errors=True)
    if checks.failures:
        print("%d check(s) failed" % len(checks.failures))
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
