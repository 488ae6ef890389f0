// The page of `velmora serve`: the effect controls as the host shows them and
// a viewer of the result. Every change goes to the server, and the panel is
// drawn again from its answer, so the effect itself decides what is hidden
// and what is greyed. The viewer itself (display.js) draws float frames.
"use strict";

const $ = (id) => document.getElementById(id);

const state = {
  scene: null,
  colour: null,           // the scene's colour spaces, as /api/scene gives them
  controls: [],
  openGroups: new Map(),  // group index -> open, as the user twirled it
  structure: "",          // what the panel was built from, to update it in place
  frame: 0,
  originalKey: "",        // what the wipe's original was fetched for
  gesture: 0,             // the slider drag under way, one undo step
  gestures: 0,
  answeredChange: null,   // when the newest change that has its answer was made
  reportedChange: null,
};
let display = null;

// ------------------------------------------------------------------ requests
// State-changing calls are JSON bodies, as the server asks of them.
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
  $("status").classList.add("error");
  $("status").textContent = error ? String(error.message || error) : "";
}

function showNote(text) {
  $("status").classList.remove("error");
  $("status").textContent = text;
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
const sendChange = latestWins(async ({ label, value, gesture, at }) => {
  try {
    const body = { label, value };
    if (gesture) body.gesture = gesture;
    applyAnswer(await call("/api/set", body));
    state.answeredChange = at;
  } catch (error) {
    // A refused value: the panel goes back to what the effect holds.
    await refreshControls(true);
    throw error;
  }
  requestFrame();
});

function change(label, value, gesture) {
  sendChange({ label, value, gesture, at: performance.now() });
}

async function refreshControls(force) {
  drawControls(await call("/api/controls"), force);
}

function applyAnswer(answer, force) {
  showError(null);
  drawControls(answer.controls, force);
  showMessages(answer.messages);
  if ("undo" in answer) {
    $("undo").disabled = answer.undo === 0;
    $("redo").disabled = answer.redo === 0;
  }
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

// Undo, redo and a preset: many controls at once, each the effect's answer.
let restoring = false;
async function restore(path, body) {
  restoring = true;
  try {
    const at = performance.now();
    applyAnswer(await call(path, body), true);
    state.answeredChange = at;
    // An undone change may have been an input's colour space.
    showColour((await call("/api/scene")).colour);
    state.originalKey = "";
    requestFrame();
    return true;
  } catch (error) {
    showError(error);
    return false;
  } finally {
    restoring = false;
  }
}

// ------------------------------------------------------------------ colour
// The scene's colour as a host's project settings show it: the working
// space, and for each input the colour space it is read in, which the user
// may change (one undo step; the copied command carries it).
let changingColour = false;
function showColour(colour) {
  state.colour = colour;
  const working = $("working-space");
  const inputs = $("colour-inputs");
  inputs.replaceChildren();
  if (colour.raw) {
    working.textContent = "none (--raw): every file's samples as they are";
  } else {
    working.textContent = colour.working + " ";
    const why = document.createElement("span");
    why.className = "why";
    // A display encoding other than sRGB's (Rec.709, a gamma curve) is
    // shown as its samples, which the page cannot convert exactly.
    why.textContent = `(${colour.working_reason})` +
      (colour.display_exact ? "" : ", shown as its samples");
    working.append(why);
    for (const layer of ["foreground", "background"]) {
      if (!colour[layer]) continue;
      inputs.append(colourRow(layer, colour[layer], colour.spaces));
    }
  }
  // The sRGB view: from the working space to the display.
  display.toDisplay = colour.raw
    ? { matrix: [1, 0, 0, 0, 1, 0, 0, 0, 1], encode: true }
    : { matrix: colour.matrix, encode: colour.display === "srgb" };
  display.draw();
  updateProbe();
}

function colourRow(layer, input, spaces) {
  const row = document.createElement("div");
  row.className = "row";
  const name = document.createElement("span");
  name.className = "name";
  name.textContent = layer === "foreground" ? "Foreground" : "Background";
  const select = document.createElement("select");
  select.id = `${layer}-colourspace`;
  select.title = `The colour space the ${layer}'s files are read in`;
  const own = document.createElement("option");
  own.value = "";
  own.textContent = input.given ? "as the files say" : `${input.space} (${input.reason})`;
  select.append(own);
  for (const space of spaces) {
    const option = document.createElement("option");
    option.value = space;
    option.textContent = space;
    select.append(option);
  }
  select.value = input.given;
  select.addEventListener("change", async () => {
    changingColour = true;
    try {
      applyAnswer(await call("/api/colour", { layer, space: select.value }));
      showColour((await call("/api/scene")).colour);
      state.originalKey = "";  // the plain Over is of the layers read anew
      requestFrame();
    } catch (error) {
      showError(error);
    } finally {
      changingColour = false;
    }
  });
  row.append(name, select);
  return row;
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

function drawControls(rows, force) {
  state.controls = rows;
  const structure = structureOf(rows);
  if (structure !== state.structure) {
    state.structure = structure;
    buildControls(rows);
  }
  for (const row of rows) updateRow(row, force);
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

// A slider or popup back to its default, as the host's Reset does.
function resetToDefault(row) {
  const current = state.controls.find((r) => r.index === row.index) || row;
  if (current.default === null || current.greyed || current.value === current.default) return;
  change(current.label, current.default);
}

// "Wrap Width goes from 0 to 2000", in the page's words.
function rangeWords(row) {
  return `${row.label} goes from ${formatNumber(row.valid_min)} to ${formatNumber(row.valid_max)}`;
}

function buildRow(row) {
  const line = document.createElement("div");
  line.className = "row";
  line.dataset.index = row.index;
  line.id = `control-${row.index}`;
  const name = document.createElement("span");
  name.className = "name";
  if ((row.type === "slider" || row.type === "popup") && row.default !== null) {
    name.title = "Double-click to reset to the default";
    name.addEventListener("dblclick", () => resetToDefault(row));
  }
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
    // A drag is one step of the undo history.
    range.addEventListener("input", () => {
      if (!state.gesture) state.gesture = ++state.gestures;
      number.value = formatNumber(Number(range.value));
      change(row.label, Number(range.value), state.gesture);
    });
    range.addEventListener("change", () => { state.gesture = 0; });
    number.addEventListener("change", () => {
      if (number.value.trim() === "") return;
      const value = Number(number.value);
      const current = state.controls.find((r) => r.index === row.index) || row;
      if (!Number.isFinite(value) || value < current.valid_min || value > current.valid_max) {
        // Refused here, visibly: the field shows the effect's value again.
        number.value = formatNumber(current.value);
        number.classList.add("refused");
        setTimeout(() => number.classList.remove("refused"), 1500);
        showError(`${rangeWords(current)}; it stays at ${formatNumber(current.value)}.`);
        return;
      }
      change(row.label, value);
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
      change(row.label, value);
    });
    line.append(select);
  } else if (row.type === "checkbox") {
    // The text goes beside the box; the controls JSON gives a checkbox's
    // label or, for one without, its box text, never both.
    const label = document.createElement("label");
    const box = document.createElement("input");
    box.type = "checkbox";
    box.addEventListener("change", () => change(row.label, box.checked));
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

// `force`: also the field being typed in, which a refusal or an undo sets
// back to the effect's value.
function updateRow(row, force) {
  const line = document.getElementById(`control-${row.index}`);
  if (!line) return;
  line.classList.toggle("greyed", row.greyed);
  for (const input of line.querySelectorAll("input, select, button")) {
    input.disabled = row.greyed;
    if (!force && input === document.activeElement && input.type !== "checkbox") continue;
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
  q.set("format", "half");
  if (view) q.set("view", view);
  q.set("downsample", $("resolution").value);
  q.set("frame", String(state.frame));
  return q.toString();
}

async function fetchFrame(view) {
  const response = await call(`/api/frame?${frameQuery(view)}`);
  const frame = await HalfFrame.fromResponse(response);
  frame.renderMs = Number(response.headers.get("X-Velmora-Render-Ms"));
  frame.query = frameQuery(view);
  return frame;
}

const frameRequests = latestWins(async () => {
  $("busy").hidden = false;
  try {
    // The frame holds every change answered before it was asked for.
    const includes = state.answeredChange;
    const view = $("composition").checked ? "composition" : "";
    const frame = await fetchFrame(view);
    display.setFrame("frame", frame);
    if ($("wipe").checked && $("wipe-against").value === "original") await updateOriginal();
    let text = `render ${frame.renderMs.toFixed(1)} ms`;
    if (includes !== null && includes !== state.reportedChange) {
      state.reportedChange = includes;
      state.lastChangeMs = performance.now() - includes;
    }
    if (state.lastChangeMs !== undefined)
      text = `change → frame ${state.lastChangeMs.toFixed(0)} ms · ${text}`;
    $("render-time").textContent = text;
    document.body.dataset.frames = String(Number(document.body.dataset.frames || 0) + 1);
    updateProbe();
  } finally {
    $("busy").hidden = true;
  }
});

function requestFrame() {
  frameRequests({});
}

// Nothing sent and nothing waiting: what the viewer shows is the effect's
// answer to the last change (scripts driving the page wait for this).
window.velmoraIdle = () =>
  !sendChange.busy() && !frameRequests.busy() && !clicking && !restoring && !changingColour;

// What the wipe compares the result with: the foreground as it came, or,
// with Composition on, the foreground over the background with no effect
// (a plain Over). It changes with the resolution, the frame and that choice.
async function updateOriginal() {
  const view = $("composition").checked ? "over" : "input";
  const key = `${view}/${$("resolution").value}/${state.frame}`;
  if (key === state.originalKey) return;
  display.setFrame("original", await fetchFrame(view));
  state.originalKey = key;
}

function updateWipe() {
  const on = $("wipe").checked;
  display.wipe = on ? $("wipe-against").value : null;
  display.draw();
  updateProbe();
  if (on && display.wipe === "original") requestFrame();
}

function updateZoomButtons() {
  $("zoom-fit").setAttribute("aria-pressed", String(display.fitting));
  const actual = !display.fitting && Math.abs(display.zoom - 1) < 1e-9;
  $("zoom-100").setAttribute("aria-pressed", String(actual));
  // As a share of the composition's own size on a screen of CSS pixels.
  const percent = (display.zoom / (window.devicePixelRatio || 1)) * 100;
  $("zoom-level").textContent = `${percent < 10 ? percent.toFixed(1) : percent.toFixed(0)}%`;
}

// ------------------------------------------------------------------ probe
let pointer = null;  // the last place of the pointer over the canvas, device pixels

function formatSample(v) {
  if (!Number.isFinite(v)) return String(v);
  if (v === 0) return "0";
  return Math.abs(v) >= 1e4 || Math.abs(v) < 1e-4 ? v.toExponential(4) : v.toPrecision(5);
}

function updateProbe() {
  const probe = $("probe");
  const found = pointer && display.probe(pointer[0], pointer[1]);
  if (!found) {
    probe.textContent = "";
    delete probe.dataset.x;
    return;
  }
  const [r, g, b, a] = found.value;
  const names = { frame: "", original: $("composition").checked ? " (Over)" : " (original)", b: " (B)" };
  // The samples as the render writes them: working-space values.
  const space = !state.colour ? "" : state.colour.raw ? "   (file values)"
    : `   (${state.colour.working} values)`;
  probe.textContent = `x ${found.x}  y ${found.y}${names[found.which]}   ` +
    `R ${formatSample(r)}  G ${formatSample(g)}  B ${formatSample(b)}  A ${formatSample(a)}` + space;
  probe.dataset.x = found.x;
  probe.dataset.y = found.y;
  probe.dataset.value = JSON.stringify(found.value);
}

// ------------------------------------------------------------------ pointer
function setUpPointer() {
  const canvas = $("canvas");
  let drag = null;
  canvas.addEventListener("pointerdown", (event) => {
    if (event.button !== 0 && event.button !== 1) return;
    const [x, y] = display.canvasPoint(event.clientX, event.clientY);
    const [u] = display.fractionAt(x, y);
    const extent = display.sceneWidth * display.zoom;
    // Near the wipe's line the drag moves the line; elsewhere the picture.
    const onLine = display.wipe && Math.abs(u - display.wipeAt) * extent < 6 * (window.devicePixelRatio || 1);
    drag = { x, y, wipe: onLine };
    canvas.setPointerCapture(event.pointerId);
    canvas.classList.add(onLine ? "wiping" : "panning");
    event.preventDefault();
  });
  canvas.addEventListener("pointermove", (event) => {
    const [x, y] = display.canvasPoint(event.clientX, event.clientY);
    pointer = [x, y];
    if (drag) {
      if (drag.wipe) {
        display.wipeAt = Math.min(1, Math.max(0, display.fractionAt(x, y)[0]));
        display.draw();
      } else {
        display.panBy(x - drag.x, y - drag.y);
        updateZoomButtons();
      }
      drag.x = x;
      drag.y = y;
    }
    updateProbe();
  });
  const endDrag = () => {
    drag = null;
    canvas.classList.remove("wiping", "panning");
  };
  canvas.addEventListener("pointerup", endDrag);
  canvas.addEventListener("pointercancel", endDrag);
  canvas.addEventListener("pointerleave", () => {
    if (!drag) {
      pointer = null;
      updateProbe();
    }
  });
  canvas.addEventListener("wheel", (event) => {
    event.preventDefault();
    const [x, y] = display.canvasPoint(event.clientX, event.clientY);
    pointer = [x, y];
    const lines = event.deltaMode === 1 ? 16 : event.deltaMode === 2 ? 400 : 1;
    display.zoomAround(display.zoom * Math.exp(-event.deltaY * lines * 0.002), x, y);
    updateProbe();
  }, { passive: false });
}

function zoomBy(factor) {
  display.zoomAround(display.zoom * factor, display.canvas.width / 2, display.canvas.height / 2);
  updateProbe();
}

// ------------------------------------------------------------------ display bar
function setUpDisplayBar() {
  const exposure = (value) => {
    if (!Number.isFinite(value)) value = 0;
    $("exposure").value = String(value);
    $("exposure-range").value = String(value);
    display.set({ exposure: value });
  };
  $("transform").addEventListener("change", () => display.set({ transform: $("transform").value }));
  $("exposure-range").addEventListener("input", () => exposure(Number($("exposure-range").value)));
  $("exposure").addEventListener("change", () => exposure(Number($("exposure").value)));
  $("gamma").addEventListener("change", () => {
    let gamma = Number($("gamma").value);
    if (!(gamma >= 0.1 && gamma <= 10)) {
      showError("The viewer's gamma goes from 0.1 to 10; it stays at " + display.settings.gamma + ".");
      gamma = display.settings.gamma;
    }
    $("gamma").value = String(gamma);
    display.set({ gamma });
  });
  $("channels").addEventListener("change", () => display.set({ channel: $("channels").value }));
  $("backdrop").addEventListener("change", () => display.set({ backdrop: $("backdrop").value }));
  $("display-reset").addEventListener("click", resetDisplay);
  display.resetExposure = exposure;
}

function resetDisplay() {
  display.resetExposure(0);
  $("gamma").value = "1";
  $("channels").value = "rgb";
  display.set({ gamma: 1, channel: "rgb" });
}

function setChannel(channel) {
  const next = display.settings.channel === channel ? "rgb" : channel;
  $("channels").value = next;
  display.set({ channel: next });
}

function cycle(select) {
  const options = [...select.options].filter((o) => !o.disabled);
  const at = options.findIndex((o) => o.value === select.value);
  select.value = options[(at + 1) % options.length].value;
  select.dispatchEvent(new Event("change"));
}

// ------------------------------------------------------------------ A/B
function storeB() {
  if (!display.frames.frame) return;
  display.storeB();
  $("wipe-against").querySelector("option[value=b]").disabled = false;
  $("store-b").textContent = "Store B ✓";
  showNote("This frame is B: hold Space to see it, or wipe against B.");
}

function holdB(on) {
  if (!display.frames.b) return;
  display.holdingB = on;
  $("showing-b").hidden = !on;
  display.draw();
  updateProbe();
}

// ------------------------------------------------------------------ keyboard
function typing(target) {
  return target instanceof HTMLTextAreaElement || target instanceof HTMLSelectElement ||
         (target instanceof HTMLInputElement && !["checkbox", "range", "button"].includes(target.type));
}

function setUpKeyboard() {
  document.addEventListener("keydown", (event) => {
    if ($("alert").open || $("shortcuts").open) return;
    const key = event.key;
    const mod = event.ctrlKey || event.metaKey;
    if (mod && !event.altKey && (key === "z" || key === "Z" || key === "y")) {
      // A field being typed in undoes its own text.
      if (typing(event.target)) return;
      event.preventDefault();
      const redo = key === "y" || event.shiftKey;
      if (!$(redo ? "redo" : "undo").disabled) restore(redo ? "/api/redo" : "/api/undo", {});
      return;
    }
    if (mod || event.altKey || typing(event.target)) return;
    const actions = {
      "f": () => { display.fit(); updateProbe(); },
      "1": () => { display.actualPixels(); updateProbe(); },
      "+": () => zoomBy(2), "=": () => zoomBy(2), "-": () => zoomBy(0.5),
      "r": () => setChannel("r"), "g": () => setChannel("g"), "b": () => setChannel("b"),
      "a": () => setChannel("a"), "y": () => setChannel("luminance"),
      "v": () => cycle($("transform")),
      "k": () => cycle($("backdrop")),
      "0": resetDisplay,
      "c": () => $("composition").click(),
      "w": () => $("wipe").click(),
      "s": storeB,
      "?": () => $("shortcuts").showModal(),
    };
    if (key === " ") {
      if (display.frames.b) {
        event.preventDefault();
        if (!event.repeat) holdB(true);
      }
      return;
    }
    const action = actions[key.toLowerCase()];
    if (!action) return;
    event.preventDefault();
    action();
  });
  document.addEventListener("keyup", (event) => {
    if (event.key === " ") holdB(false);
  });
  window.addEventListener("blur", () => holdB(false));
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
    showNote(`Saved the preset as ${link.download}.`);
  } catch (error) {
    showError(error);
  }
}

async function loadPreset() {
  const input = $("preset-file");
  const file = input.files && input.files[0];
  input.value = "";
  if (!file) return;
  let text;
  try {
    text = await file.text();
  } catch (error) {
    showError(`${file.name}: cannot read it (${error.message})`);
    return;
  }
  if (await restore("/api/preset", { name: file.name, file: text }))
    showNote(`Applied the preset ${file.name}.`);
}

async function copyCommand() {
  try {
    const preset = await call(presetPath());
    const text = $("command-text");
    text.value = preset.command;
    let copied = false;
    try {
      await navigator.clipboard.writeText(preset.command);
      copied = true;
    } catch (_) {
      // Without the clipboard's permission the selected text is copied.
      text.hidden = false;
      text.select();
      copied = document.execCommand && document.execCommand("copy");
    }
    if (copied) {
      text.hidden = true;
      showNote(`Copied the render command (${state.scene.output}, ` +
               `${state.scene.depth === 32 ? "float" : "8-bit"}).`);
    } else {
      showNote("Copy the selected command below.");
    }
    document.body.dataset.command = preset.command;
  } catch (error) {
    showError(error);
  }
}

// ------------------------------------------------------------------ start
async function start() {
  try {
    display = new Display($("canvas"));
  } catch (error) {
    showError(error);
    return;
  }
  window.velmoraDisplay = display;
  display.onchange = updateZoomButtons;
  setUpPointer();
  setUpDisplayBar();
  setUpKeyboard();
  $("resolution").addEventListener("change", requestFrame);
  $("composition").addEventListener("change", () => {
    requestFrame();
    updateProbe();
  });
  $("wipe").addEventListener("change", updateWipe);
  $("wipe-against").addEventListener("change", updateWipe);
  $("store-b").addEventListener("click", storeB);
  $("zoom-fit").addEventListener("click", () => { display.fit(); updateProbe(); });
  $("zoom-100").addEventListener("click", () => { display.actualPixels(); updateProbe(); });
  $("frame").addEventListener("input", () => {
    state.frame = Number($("frame").value);
    $("frame-number").textContent = String(state.frame);
    requestFrame();
  });
  $("undo").addEventListener("click", () => restore("/api/undo", {}));
  $("redo").addEventListener("click", () => restore("/api/redo", {}));
  $("preset-file").addEventListener("change", loadPreset);
  $("alert-close").addEventListener("click", () => $("alert").close());
  $("shortcuts-open").addEventListener("click", () => $("shortcuts").showModal());
  $("shortcuts-close").addEventListener("click", () => $("shortcuts").close());
  $("warning-close").addEventListener("click", () => { $("warning").hidden = true; });
  $("save-preset").addEventListener("click", savePreset);
  $("copy-command").addEventListener("click", copyCommand);
  new ResizeObserver(() => display.resize()).observe($("canvas"));

  try {
    const scene = await call("/api/scene");
    state.scene = scene;
    state.frame = scene.first_frame;
    $("scene-name").textContent =
      `${scene.width}×${scene.height} · ${scene.depth === 32 ? "float" : "8-bit"}` +
      (scene.colour.raw ? `${scene.linear ? ", linear" : ""}, colour unmanaged`
        : ` · working space ${scene.colour.working}`);
    if (scene.sequence) {
      $("frame-box").hidden = false;
      $("frame").min = scene.first_frame;
      $("frame").max = scene.last_frame;
      $("frame").value = scene.first_frame;
      $("frame-number").textContent = String(scene.first_frame);
    }
    // The working space shown on an sRGB display; unmanaged, linear samples
    // are shown through sRGB, display-encoded ones as they are.
    $("transform").value = scene.colour.raw && !scene.linear ? "raw" : "srgb";
    display.settings.transform = $("transform").value;
    // With a background the artist looks at the shot, not the layer alone.
    $("composition").disabled = !scene.composition;
    $("composition").checked = scene.composition && scene.background;
    display.setScene(scene.width, scene.height);
    showColour(scene.colour);
    display.resize();
    await refreshControls();
    showMessages(scene.messages);
    requestFrame();
    document.body.dataset.ready = "true";
  } catch (error) {
    showError(error);
  }
}

start();
