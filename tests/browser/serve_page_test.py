#!/usr/bin/python3
"""The page of `velmora serve` in a real browser (headless Chromium driven by
Selenium): the user's round of tuning a look, checked against what the
command renders.

Usage: serve_page_test.py VELMORA EXAMPLES_DIR OUTPUT_DIR
Screenshots of each step go to OUTPUT_DIR. Exit code 0 when every check holds.
"""
import base64
import json
import os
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
from selenium.webdriver.common.by import By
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


def start_server(velmora, examples, work):
    env = dict(os.environ, XDG_CONFIG_HOME=os.path.join(work, "config"))
    out = open(os.path.join(work, "serve.stdout"), "w+")
    err = open(os.path.join(work, "serve.stderr"), "w+")
    process = subprocess.Popen(
        [velmora, "serve", "-f", os.path.join(examples, "foreground.png"),
         "-b", os.path.join(examples, "background.jpg")],
        stdout=out, stderr=err, stdin=subprocess.DEVNULL, env=env)
    deadline = time.time() + TIMEOUT
    while time.time() < deadline and process.poll() is None:
        out.seek(0)
        line = out.readline()
        if line.endswith("\n"):
            return process, line.strip(), env
        time.sleep(0.05)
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


def displayed_png(driver):
    """The bytes of the image the viewer shows, as the page received them."""
    encoded = driver.execute_async_script(
        "const done = arguments[0];"
        "fetch(document.getElementById('result').src).then(r => r.arrayBuffer()).then(b => {"
        "  let s = ''; const u = new Uint8Array(b);"
        "  for (let i = 0; i < u.length; i += 8192) s += String.fromCharCode(...u.subarray(i, i + 8192));"
        "  done(btoa(s)); }, e => done(''));")
    return base64.b64decode(encoded)


def main():
    velmora, examples, output = sys.argv[1:4]
    os.makedirs(output, exist_ok=True)
    checks = Checks()
    work = tempfile.mkdtemp(prefix="velmora-browser-")
    downloads = os.path.join(work, "downloads")
    os.makedirs(downloads)
    server = driver = None
    try:
        server, url, env = start_server(velmora, examples, work)
        driver = start_browser(work, downloads)
        wait = WebDriverWait(driver, TIMEOUT)

        driver.get(url)
        wait.until(lambda d: d.execute_script("return document.body.dataset.ready === 'true'"))
        wait_idle(driver)
        checks.expect("?token=" not in driver.current_url, "the token leaves the address bar")
        driver.save_screenshot(os.path.join(output, "1-opened.png"))

        # The rasterization warning, with Silence Warnings then visible.
        warning = driver.find_element(By.ID, "warning")
        checks.expect(warning.is_displayed() and
                      "continuous rasterization" in warning.text, "the warning is shown")
        checks.expect(len(driver.find_elements(By.CSS_SELECTOR, "#controls input[type=checkbox]"))
                      > 0 and "Silence Warnings" in driver.find_element(By.ID, "controls").text,
                      "Silence Warnings is visible")
        driver.find_element(By.ID, "warning-close").click()

        # Drag Wrap Width: the value follows and frames come back.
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

        # The picture shown is what velmora render writes for these settings.
        shown = decode_png(displayed_png(driver))
        rendered_path = os.path.join(work, "rendered.png")
        subprocess.run([velmora, "render", "-q", "-f", os.path.join(examples, "foreground.png"),
                        "-b", os.path.join(examples, "background.jpg"), "-o", rendered_path,
                        "--set", "Wrap Width=%r" % wrap_width, "--view", "Wrap Matte",
                        "--downsample", "2"], check=True, env=env)
        with open(rendered_path, "rb") as f:
            rendered = decode_png(f.read())
        checks.expect(shown == rendered, "the displayed image equals velmora render's, pixel "
                      "for pixel (%dx%d)" % (shown[0], shown[1]))

        # The wipe shows the foreground as it came beside the result.
        driver.find_element(By.ID, "wipe").click()
        wait_idle(driver)
        wait.until(lambda d: d.execute_script(
            "const i = document.getElementById('input'); return !i.hidden && i.naturalWidth > 0"))
        checks.expect(driver.execute_script(
            "return document.getElementById('input').naturalWidth") == shown[0],
            "the wipe's foreground is at the viewer's resolution")
        driver.save_screenshot(os.path.join(output, "3b-wipe.png"))
        driver.find_element(By.ID, "wipe").click()

        # The Composition toggle: the layer over the background, as render
        # --composite gives it (on Final Composite, whose edges let the
        # background through).
        Select(driver.find_element(By.CSS_SELECTOR, "select[aria-label='View']")) \
            .select_by_visible_text("Final Composite")
        wait_idle(driver)
        driver.find_element(By.ID, "composition").click()
        wait_idle(driver)
        composed = decode_png(displayed_png(driver))
        composite_path = os.path.join(work, "composite.png")
        subprocess.run([velmora, "render", "-q", "-f", os.path.join(examples, "foreground.png"),
                        "-b", os.path.join(examples, "background.jpg"), "-o", composite_path,
                        "--set", "Wrap Width=%r" % wrap_width,
                        "--downsample", "2", "--composite"], check=True, env=env)
        with open(composite_path, "rb") as f:
            checks.expect(composed == decode_png(f.read()),
                          "with Composition on, the displayed image equals render --composite's")
        driver.save_screenshot(os.path.join(output, "3c-composition.png"))
        driver.find_element(By.ID, "composition").click()
        wait_idle(driver)

        # Gamma Info's alert as a dialog.
        group = driver.find_element(By.XPATH, "//summary[text()='Linear Workflow']")
        group.click()
        driver.find_element(By.XPATH, "//button[text()='Gamma Info']").click()
        wait.until(lambda d: d.find_element(By.ID, "alert").get_attribute("open") is not None)
        alert_text = driver.find_element(By.ID, "alert-text").text
        expected = subprocess.run([velmora, "click", "Gamma Info"], capture_output=True,
                                  text=True, env=env).stdout.strip()
        checks.expect(alert_text.strip() == expected,
                      "the Gamma Info dialog says %r" % alert_text)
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

        # Save preset downloads the preset of these settings; Copy command
        # gives the render command line for them.
        preset = driver.execute_async_script(
            "const done = arguments[0];"
            "fetch('/api/preset').then(r => r.json()).then(done, e => done(String(e)));")
        driver.find_element(By.ID, "save-preset").click()
        saved = os.path.join(downloads, "velmora-preset.json")
        deadline = time.time() + TIMEOUT
        while time.time() < deadline and not os.path.exists(saved):
            time.sleep(0.05)
        text = open(saved).read() if os.path.exists(saved) else ""
        checks.expect(text and text == preset["file"], "Save preset downloads the preset file")
        held = {c["label"]: c["value"] for c in json.loads(text)["controls"]} if text else {}
        checks.expect(held.get("Auto Detect Gamma") is False and
                      abs(held.get("Wrap Width", 0) - wrap_width) < 1e-9 and
                      held.get("View") == 7, "the preset holds the settings changed on the page")
        driver.find_element(By.ID, "copy-command").click()
        wait.until(lambda d: d.execute_script("return document.body.dataset.command"))
        command = driver.execute_script("return document.body.dataset.command")
        checks.expect(command == preset["command"] and command.startswith("velmora render "),
                      "Copy command gives the render command line")
        driver.save_screenshot(os.path.join(output, "6-preset.png"))
    except TimeoutException as e:
        checks.expect(False, "the page answered in time (%s)" % e.msg)
    finally:
        if driver:
            try:
                driver.save_screenshot(os.path.join(output, "last.png"))
            finally:
                driver.quit()
        if server:
            if server.poll() is None:
                server.send_signal(signal.SIGTERM)
            try:
                code = server.wait(timeout=TIMEOUT)
            except subprocess.TimeoutExpired:
                server.kill()
                code = server.wait()
            checks.expect(code == 0, "velmora serve ends with exit code 0 on SIGTERM")
        shutil.rmtree(work, ignore_errors=True)
    if checks.failures:
        print("%d check(s) failed" % len(checks.failures))
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
