// The page of `velmora serve`: the effect controls as the host shows them and
// a viewer of the result. Every change goes to the server, and the panel is
// drawn again from its answer, so the effect itself decides what is hidden
// and what is greyed.
"use strict";

const $ = (id) => document.getElementById(id);

const state = {
  scene: null,
  controls: [],
  openGroups: new Map(),  // group index -> open, as the user twirled it
  structure: "",          // what the panel was built from, to update it in place
  frame: 0,
  resultUrl: null,
  inputUrl: null,
  inputKey: "",
};

// ------------------------------------------------------------------ requests
async function call(path, body) {
  const options = body === undefined ? {} : {
    method: "POST",
    headers: { "Content-Type": "application/json" },
    body: JSON.stringify(body),
  };
  const response = await fetch(path, options);
  const type = response.headers.get("Content-Type") || "";
  if (!response.ok) {
    let message = `${path}: HTTP ${response.status}`;
    if (type.startsWith("application/json")) message = (await response.json()).error || message;
    throw new Error(message);
  }
  return type.startsWith("application/json") ? response.json() : response;
}

function showError(error) {
  $("status").textContent = error ? String(error.message || error) : "";
}

// Requests that only the newest counts of: while one is under way, newer
// ones replace each other and the last is sent when it ends.
function latestWins(send) {
  let running = false;
  let waiting = null;
  async function pump() {
    if (running || waiting === null) return;
    const job = waiting;
    waiting = null;
    running = true;
    try {
      await send(job);
    } catch (error) {
      showError(error);
    } finally {
      running = false;
    }
    pump();
  }
  const queue = (job) => {
    waiting = job;
    pump();
  };
  queue.busy = () => running || waiting !== null;
  return queue;
}

// ------------------------------------------------------------------ messages
function showMessages(messages) {
  for (const text of messages || []) {
    if (/continuous rasterization/i.test(text)) {
      $("warning-text").textContent = text;
      $("warning").hidden = false;
    } else {
      $("alert-text").textContent = text;
      if (!$("alert").open) $("alert").showModal();
    }
  }
}

// ------------------------------------------------------------------ controls
const sendChange = latestWins(async ({ label, value }) => {
  try {
    const answer = await call("/api/set", { label, value });
    applyAnswer(answer);
  } catch (error) {
    // A refused value: the panel goes back to what the effect holds.
    await refreshControls();
    throw error;
  }
  requestFrame();
});

async function refreshControls() {
  drawControls(await call("/api/controls"));
}

function applyAnswer(answer) {
  showError(null);
  drawControls(answer.controls);
  showMessages(answer.messages);
}

let clicking = false;
async function click(label) {
  clicking = true;
  try {
    applyAnswer(await call("/api/click", { label }));
    requestFrame();
  } catch (error) {
    showError(error);
  } finally {
    clicking = false;
  }
}

function formatNumber(value) {
  if (value === null || value === undefined) return "";
  return String(Math.round(value * 1000) / 1000);
}

// The panel's shape: which rows are shown and how they nest. Only a change
// of shape rebuilds it; otherwise values and greying change in place, so a
// slider being dragged stays under the pointer.
function structureOf(rows) {
  return JSON.stringify(rows.map((r) => [r.index, r.type, r.hidden, r.label, r.choices]));
}

function drawControls(rows) {
  state.controls = rows;
  const structure = structureOf(rows);
  if (structure !== state.structure) {
    state.structure = structure;
    buildControls(rows);
  }
  for (const row of rows) updateRow(row);
  const view = rows.find((r) => r.label === "View" && r.type === "popup");
  if (view) $("view-name").textContent = view.choices[view.value - 1] || "";
}

function buildControls(rows) {
  const root = $("controls");
  root.replaceChildren();
  const stack = [root];
  for (const row of rows) {
    const parent = stack[stack.length - 1];
    if (row.type === "group_start") {
      if (row.hidden) {
        // A hidden group's row goes, but what it holds stays where it is.
        stack.push(parent);
        continue;
      }
      const details = document.createElement("details");
      details.className = "group";
      details.dataset.index = row.index;
      const open = state.openGroups.has(row.index) ? state.openGroups.get(row.index) : !row.collapsed;
      details.open = open;
      details.addEventListener("toggle", () => state.openGroups.set(row.index, details.open));
      const summary = document.createElement("summary");
      summary.textContent = row.label;
      const members = document.createElement("div");
      members.className = "members";
      details.append(summary, members);
      parent.append(details);
      stack.push(members);
      continue;
    }
    if (row.type === "group_end") {
      if (stack.length > 1) stack.pop();
      continue;
    }
    if (row.hidden) continue;
    const element = buildRow(row);
    if (element) parent.append(element);
  }
}

function buildRow(row) {
  const line = document.createElement("div");
  line.className = "row";
  line.dataset.index = row.index;
  line.id = `control-${row.index}`;
  const name = document.createElement("span");
  name.className = "name";
  line.append(name);

  if (row.type === "slider") {
    name.textContent = row.label;
    const box = document.createElement("div");
    box.className = "slider";
    const range = document.createElement("input");
    range.type = "range";
    range.min = row.slider_min;
    range.max = row.slider_max;
    range.step = "any";
    range.setAttribute("aria-label", row.label);
    const number = document.createElement("input");
    number.type = "number";
    number.min = row.valid_min;
    number.max = row.valid_max;
    number.step = "any";
    number.setAttribute("aria-label", `${row.label} value`);
    range.addEventListener("input", () => {
      number.value = formatNumber(Number(range.value));
      sendChange({ label: row.label, value: Number(range.value) });
    });
    number.addEventListener("change", () => {
      if (number.value === "") return;
      sendChange({ label: row.label, value: Number(number.value) });
    });
    box.append(range, number);
    line.append(box);
  } else if (row.type === "popup" || row.type === "layer") {
    name.textContent = row.label;
    const select = document.createElement("select");
    select.setAttribute("aria-label", row.label);
    const choices = row.type === "popup" ? row.choices : layerChoices();
    choices.forEach((choice, k) => {
      const option = document.createElement("option");
      if (choice === "(-") {
        option.disabled = true;
        option.textContent = "──────────";
        option.className = "separator";
      } else {
        option.textContent = choice;
      }
      option.value = row.type === "popup" ? String(k + 1) : layerValue(k);
      select.append(option);
    });
    select.addEventListener("change", () => {
      const value = row.type === "popup" ? Number(select.value) : select.value;
      sendChange({ label: row.label, value });
    });
    line.append(select);
  } else if (row.type === "checkbox") {
    // The text goes beside the box; the controls JSON gives a checkbox's
    // label or, for one without, its box text, never both.
    const label = document.createElement("label");
    const box = document.createElement("input");
    box.type = "checkbox";
    box.addEventListener("change", () => sendChange({ label: row.label, value: box.checked }));
    label.append(box, document.createTextNode(` ${row.label}`));
    line.append(label);
  } else if (row.type === "button") {
    line.classList.add("button-row");
    const button = document.createElement("button");
    button.type = "button";
    button.textContent = row.label;
    button.addEventListener("click", () => click(row.label));
    line.append(button);
  } else {
    return null;
  }
  return line;
}

function layerChoices() {
  return state.scene && state.scene.background ? ["None", "Foreground", "Background"]
                                                 : ["None", "Foreground"];
}
function layerValue(k) {
  return ["none", "foreground", "background"][k];
}

function updateRow(row) {
  const line = document.getElementById(`control-${row.index}`);
  if (!line) return;
  line.classList.toggle("greyed", row.greyed);
  for (const input of line.querySelectorAll("input, select, button")) {
    input.disabled = row.greyed;
    if (input === document.activeElement && input.type !== "checkbox") continue;
    if (row.type === "slider") {
      input.value = input.type === "number" ? formatNumber(row.value) : row.value;
    } else if (row.type === "popup") {
      input.value = String(row.value);
    } else if (row.type === "layer") {
      input.value = row.value === null ? "none" : row.value === 1 ? "foreground" : "background";
    } else if (row.type === "checkbox") {
      input.checked = row.value === true || row.value === 1;
    }
  }
}

// ------------------------------------------------------------------ viewer
function frameQuery(view) {
  const q = new URLSearchParams();
  if (view) q.set("view", view);
  q.set("downsample", $("resolution").value);
  q.set("frame", String(state.frame));
  return q.toString();
}

async function fetchFrame(view) {
  const started = performance.now();
  const response = await call(`/api/frame?${frameQuery(view)}`);
  const blob = await response.blob();
  return {
    url: URL.createObjectURL(blob),
    renderMs: Number(response.headers.get("X-Velmora-Render-Ms")),
    totalMs: performance.now() - started,
  };
}

function setImage(img, key, url) {
  if (state[key]) URL.revokeObjectURL(state[key]);
  state[key] = url;
  img.src = url;
  return new Promise((resolve) => {
    if (img.complete && img.naturalWidth) resolve();
    else img.onload = img.onerror = () => resolve();
  });
}

const frameRequests = latestWins(async () => {
  $("busy").hidden = false;
  try {
    const view = $("composition").checked ? "composition" : "";
    const frame = await fetchFrame(view);
    await setImage($("result"), "resultUrl", frame.url);
    $("result").dataset.query = frameQuery(view);
    $("render-time").textContent =
      `render ${frame.renderMs.toFixed(1)} ms · frame ${frame.totalMs.toFixed(0)} ms`;
    if ($("wipe").checked) await updateInput();
    layoutPicture();
    document.body.dataset.frames = String(Number(document.body.dataset.frames || 0) + 1);
  } finally {
    $("busy").hidden = true;
  }
});

function requestFrame() {
  frameRequests({});
}

// Nothing sent and nothing waiting: what the viewer shows is the effect's
// answer to the last change (scripts driving the page wait for this).
window.velmoraIdle = () => !sendChange.busy() && !frameRequests.busy() && !clicking;

// The foreground as it came, for the wipe: it changes with the resolution
// and the frame only.
async function updateInput() {
  const key = `${$("resolution").value}/${state.frame}`;
  if (key === state.inputKey) return;
  const frame = await fetchFrame("input");
  await setImage($("input"), "inputUrl", frame.url);
  state.inputKey = key;
}

let zoom = "fit";
function layoutPicture() {
  if (!state.scene) return;
  const picture = $("picture");
  const stage = $("stage");
  let width = state.scene.width;
  let height = state.scene.height;
  if (zoom === "fit") {
    const k = Math.min(stage.clientWidth / width, stage.clientHeight / height);
    if (k > 0 && Number.isFinite(k)) {
      width *= k;
      height *= k;
    }
  }
  // 100%: one pixel of the composition per pixel of the screen, whatever
  // the resolution the frame was rendered at.
  for (const element of [picture, $("result")]) {
    element.style.width = `${width}px`;
    element.style.height = `${height}px`;
  }
  layoutWipe();
}

function layoutWipe() {
  const on = $("wipe").checked;
  $("input").hidden = !on;
  $("wipe-line").hidden = !on;
  $("wipe-bar").hidden = !on;
  const at = Number($("wipe-position").value);
  // The foreground as it came on the left of the line, the result on the right.
  $("input").style.clipPath = `inset(0 ${100 - at}% 0 0)`;
  $("wipe-line").style.left = `${at}%`;
}

function setZoom(which) {
  zoom = which;
  $("zoom-fit").setAttribute("aria-pressed", String(which === "fit"));
  $("zoom-100").setAttribute("aria-pressed", String(which === "100"));
  layoutPicture();
}

// ------------------------------------------------------------------ presets
// The command renders what the viewer shows: the composition when it is on.
function presetPath() {
  return `/api/preset?composition=${$("composition").checked ? 1 : 0}`;
}

async function savePreset() {
  try {
    const preset = await call(presetPath());
    const blob = new Blob([preset.file], { type: "application/json" });
    const link = document.createElement("a");
    link.href = URL.createObjectURL(blob);
    link.download = preset.name || "velmora-preset.json";
    document.body.append(link);
    link.click();
    link.remove();
    setTimeout(() => URL.revokeObjectURL(link.href), 10000);
    showError(null);
  } catch (error) {
    showError(error);
  }
}

async function copyCommand() {
  try {
    const preset = await call(presetPath());
    const text = $("command-text");
    text.value = preset.command;
    try {
      await navigator.clipboard.writeText(preset.command);
      $("status").textContent = "";
      text.hidden = true;
    } catch (_) {
      // Without clipboard access the command is shown, selected, to copy by hand.
      text.hidden = false;
      text.select();
    }
    document.body.dataset.command = preset.command;
  } catch (error) {
    showError(error);
  }
}

// ------------------------------------------------------------------ start
async function start() {
  $("resolution").addEventListener("change", requestFrame);
  $("composition").addEventListener("change", requestFrame);
  $("wipe").addEventListener("change", () => {
    layoutWipe();
    requestFrame();
  });
  $("wipe-position").addEventListener("input", layoutWipe);
  $("zoom-fit").addEventListener("click", () => setZoom("fit"));
  $("zoom-100").addEventListener("click", () => setZoom("100"));
  $("frame").addEventListener("input", () => {
    state.frame = Number($("frame").value);
    $("frame-number").textContent = String(state.frame);
    requestFrame();
  });
  $("alert-close").addEventListener("click", () => $("alert").close());
  $("warning-close").addEventListener("click", () => { $("warning").hidden = true; });
  $("save-preset").addEventListener("click", savePreset);
  $("copy-command").addEventListener("click", copyCommand);
  window.addEventListener("resize", layoutPicture);

  try {
    const scene = await call("/api/scene");
    state.scene = scene;
    state.frame = scene.first_frame;
    $("scene-name").textContent = `${scene.width}×${scene.height}`;
    if (scene.sequence) {
      $("frame-box").hidden = false;
      $("frame").min = scene.first_frame;
      $("frame").max = scene.last_frame;
      $("frame").value = scene.first_frame;
      $("frame-number").textContent = String(scene.first_frame);
    }
    $("composition").disabled = !scene.composition;
    await refreshControls();
    showMessages(scene.messages);
    layoutPicture();
    requestFrame();
    document.body.dataset.ready = "true";
  } catch (error) {
    showError(error);
  }
}

start();
