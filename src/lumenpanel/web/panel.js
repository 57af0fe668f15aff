// The view of lumenpanel. Each panel's first lines are drawn as an LED dot-matrix face from the
// embedded bitmap font, its other variables are listed beneath, and every request is explained
// in the log, all kept up to date by the simulator's stream of events. Texts are always in the
// page as text as well; only the LEDs are pictures.
"use strict";

const AMBER = [255, 176, 0];
const UNLIT = [46, 28, 10];
const FACE = [11, 11, 11];
/** How bright a lit LED still is at brightness 0, as a share of full brightness. */
const DIMMEST = 0.15;
/** Characters a face holds at least; a longer line widens it. */
const MIN_CHARACTERS = 24;
/** Pixels per LED: one panel is drawn large, a wall of them small. */
const PITCH_ONE = 5;
const PITCH_WALL = 2;
/** Requests kept in the log. */
const LOG_ENTRIES = 300;
/** How long faces are drawn in one frame before the page gets a turn, in milliseconds. */
const FRAME_BUDGET_MS = 12;
const RECONNECT_MS = 1000;

const view = {
  font: null,
  lines: 3,
  /** How many panels the snapshot announced; their states follow one by one. */
  count: 0,
  panels: [],
  elements: [],
  /** Every part of a frame, with its name, its note and its legend entry, as the server lists them. */
  roles: [],
  /** How an escape pair is made: its first byte, and the mask the second is combined with. */
  escape: { byte: 0, mask: 0 },
  dirty: new Set(),
  drawing: false,
  pendingLog: [],
  logScheduled: false,
};

const cp1250 = new TextDecoder("windows-1250");

function element(tag, attributes = {}, text) {
  const node = document.createElement(tag);
  for (const [name, value] of Object.entries(attributes)) {
    node.setAttribute(name, value);
  }
  if (text !== undefined) {
    node.textContent = text;
  }
  return node;
}

function hex(value, digits) {
  return "0x" + value.toString(16).toUpperCase().padStart(digits, "0");
}

function setConnection(state, text) {
  const status = document.getElementById("connection");
  status.dataset.state = state;
  status.textContent = text;
}

// --- The faces -----------------------------------------------------------------------------

/** The texts of the face's lines: variables 1 to `lines`, empty where none was written. */
function lineTexts(panel) {
  const texts = [];
  for (let variable = 1; variable <= view.lines; variable++) {
    texts.push(panel.variables[variable] ?? "");
  }
  return texts;
}

/** Variables past the face's lines that hold a text, in increasing order. */
function otherVariables(panel) {
  return Object.keys(panel.variables)
    .map(Number)
    .filter((variable) => variable > view.lines && panel.variables[variable] !== "")
    .sort((a, b) => a - b);
}

function glyph(codePoint) {
  return view.font.glyphs[codePoint] ?? view.font.glyphs[0xfffd];
}

/** The lit colour at a brightness in percent; a panel whose brightness was never set is at full. */
function litColour(brightness) {
  const share = DIMMEST + (1 - DIMMEST) * ((brightness ?? 100) / 100);
  return UNLIT.map((unlit, i) => Math.round(unlit + (AMBER[i] - unlit) * share));
}

const dotMasks = new Map();

/** The pixels of one LED within its square of `pitch` pixels: a round dot with a gap around it. */
function dotMask(pitch) {
  if (pitch <= 2) {
    return [[0, 0]];
  }
  if (!dotMasks.has(pitch)) {
    const mask = [];
    const centre = (pitch - 1) / 2;
    const radius = pitch * 0.42;
    for (let y = 0; y < pitch; y++) {
      for (let x = 0; x < pitch; x++) {
        if ((x - centre) ** 2 + (y - centre) ** 2 <= radius * radius + 0.01) {
          mask.push([x, y]);
        }
      }
    }
    dotMasks.set(pitch, mask);
  }
  return dotMasks.get(pitch);
}

function drawFace(index) {
  const panel = view.panels[index];
  const parts = view.elements[index];
  const { width, height } = view.font;
  const texts = lineTexts(panel);
  const characters = Math.max(MIN_CHARACTERS, ...texts.map((text) => [...text].length));
  // One unlit LED around the lines.
  const columns = characters * width + 2;
  const rows = view.lines * height + 2;
  const lit = new Uint8Array(columns * rows);
  if (panel.display === "on") {
    texts.forEach((text, line) => {
      let left = 1;
      for (const character of text) {
        const glyphRows = glyph(character.codePointAt(0));
        for (let y = 0; y < height; y++) {
          const top = (1 + line * height + y) * columns + left;
          for (let x = 0; x < width; x++) {
            if (glyphRows[y] & (1 << (width - 1 - x))) {
              lit[top + x] = 1;
            }
          }
        }
        left += width;
      }
    });
  }

  const pitch = view.panels.length > 1 ? PITCH_WALL : PITCH_ONE;
  const canvas = parts.canvas;
  if (canvas.width !== columns * pitch || canvas.height !== rows * pitch) {
    canvas.width = columns * pitch;
    canvas.height = rows * pitch;
  }
  const context = canvas.getContext("2d");
  const image = context.createImageData(canvas.width, canvas.height);
  const pixels = image.data;
  for (let i = 0; i < pixels.length; i += 4) {
    pixels[i] = FACE[0];
    pixels[i + 1] = FACE[1];
    pixels[i + 2] = FACE[2];
    pixels[i + 3] = 255;
  }
  const on = litColour(panel.brightness);
  const mask = dotMask(pitch);
  for (let row = 0; row < rows; row++) {
    for (let column = 0; column < columns; column++) {
      const colour = lit[row * columns + column] ? on : UNLIT;
      for (const [x, y] of mask) {
        const at = ((row * pitch + y) * canvas.width + column * pitch + x) * 4;
        pixels[at] = colour[0];
        pixels[at + 1] = colour[1];
        pixels[at + 2] = colour[2];
      }
    }
  }
  context.putImageData(image, 0, 0);

  // Each line's text over its own LEDs.
  parts.lines.forEach((line, i) => {
    line.style.top = `${((1 + i * height) / rows) * 100}%`;
    line.style.height = `${(height / rows) * 100}%`;
  });
}

/** Draws the faces that changed, a frame's worth at a time, so the page stays responsive. */
function drawDirty() {
  const started = performance.now();
  for (const index of view.dirty) {
    view.dirty.delete(index);
    drawFace(index);
    if (performance.now() - started > FRAME_BUDGET_MS) {
      break;
    }
  }
  if (view.dirty.size > 0) {
    requestAnimationFrame(drawDirty);
  } else {
    view.drawing = false;
  }
}

function markDirty(index) {
  view.dirty.add(index);
  if (!view.drawing) {
    view.drawing = true;
    requestAnimationFrame(drawDirty);
  }
}

function createPanel(panel, index) {
  const article = element("article", {
    class: "panel",
    "data-index": index,
    "data-address": panel.address,
    "aria-label": `panel ${panel.address}`,
  });
  article.append(element("h2", {}, panel.address));
  const face = element("div", { class: "face" });
  const canvas = element("canvas", { "aria-hidden": "true" });
  face.append(canvas);
  const lines = [];
  for (let variable = 1; variable <= view.lines; variable++) {
    const line = element("div", { class: "line", "data-variable": variable });
    line.append(element("span", { class: "text" }));
    face.append(line);
    lines.push(line);
  }
  article.append(face);
  const state = element("p", { class: "state" });
  const others = element("ul", { class: "others", "aria-label": "other variables" });
  article.append(state, others);
  return { article, face, canvas, lines, state, others, othersKey: null };
}

/** Brings a panel's texts and state up to date in the page; its face is drawn soon after. */
function showPanel(index) {
  const panel = view.panels[index];
  const parts = view.elements[index];
  parts.face.dataset.display = panel.display;
  parts.face.dataset.brightness = panel.brightness ?? "";
  lineTexts(panel).forEach((text, i) => {
    const span = parts.lines[i].firstChild;
    if (span.textContent !== text) {
      span.textContent = text;
    }
  });
  const brightness = panel.brightness === null ? "not set" : `${panel.brightness}%`;
  const requests = `${panel.requests} request${panel.requests === 1 ? "" : "s"}`;
  parts.state.textContent = `display ${panel.display} · brightness ${brightness} · ${requests}`;
  const others = otherVariables(panel);
  const key = JSON.stringify(others.map((variable) => [variable, panel.variables[variable]]));
  if (key !== parts.othersKey) {
    parts.othersKey = key;
    parts.others.replaceChildren(
      ...others.map((variable) => {
        const item = element("li", { "data-variable": variable });
        item.append(
          element("span", { class: "number" }, String(variable)),
          " ",
          element("span", { class: "text" }, panel.variables[variable])
        );
        return item;
      })
    );
  }
  markDirty(index);
}

/** Begins a snapshot: the panels' states and the kept events follow it one by one. */
function startSnapshot(snapshot) {
  view.lines = snapshot.lines;
  view.count = snapshot.panels;
  view.escape = snapshot.escape;
  view.roles = snapshot.roles;
  view.panels = [];
  view.elements = [];
  view.dirty.clear();
  const wall = document.getElementById("wall");
  wall.classList.toggle("fleet", view.count > 1);
  wall.replaceChildren();
  document.getElementById("summary").textContent = "";
  document.getElementById("log").replaceChildren();
  view.pendingLog = [];
  showLegend();
}

/** Takes in the state of one panel: the next of the snapshot's, or a change. */
function updatePanel(index, panel) {
  if (index >= view.count) {
    return;
  }
  view.panels[index] = panel;
  if (!view.elements[index]) {
    view.elements[index] = createPanel(panel, index);
    document.getElementById("wall").append(view.elements[index].article);
    if (index === 0) {
      document.getElementById("summary").textContent =
        view.count === 1 ? panel.address : `${view.count} panels from ${panel.address}`;
    }
  }
  showPanel(index);
}

/** The legend: one entry for each look of a byte, as the roles share them. */
function showLegend() {
  const entries = new Map();
  for (const role of view.roles) {
    if (!entries.has(role.legend)) {
      entries.set(role.legend, element("span", { class: `byte role-${role.name}` }, role.legend));
    }
  }
  document
    .getElementById("legend")
    .replaceChildren(...entries.values(), element("span", { class: "byte escaped" }, "escape pair"));
}

// --- The log -------------------------------------------------------------------------------

function hexPair(value) {
  return value.toString(16).toUpperCase().padStart(2, "0");
}

/** A byte as it arrived: one pair of digits, or the two of an escape pair. */
function byteText(value, escaped) {
  return escaped ? `${hexPair(view.escape.byte)} ${hexPair(value ^ view.escape.mask)}` : hexPair(value);
}

function byteTitle(entry, value, role, escaped) {
  let title = role.title;
  if (escaped) {
    title += `, sent as an escape pair for ${hex(value, 2)}`;
  }
  if (role.name === "data" && entry.command === "write-variable") {
    title += value === 0 ? ": the text's end" : `: “${cp1250.decode(Uint8Array.of(value))}”`;
  }
  if (role.name === "command" && entry.command !== null) {
    title += `: ${entry.command}`;
  }
  return title;
}

function logItem(entry) {
  const item = element("li");
  const head = element("div", { class: "head" });
  head.append(element("span", { class: "time" }, entry.time));
  head.append(element("span", { class: "address" }, entry.address));
  if (entry.note !== undefined) {
    head.append(element("span", { class: "meaning" }, entry.note));
    item.append(head);
    return item;
  }
  item.classList.toggle("invalid", !entry.valid);
  item.dataset.line = entry.line;
  if (entry.code !== null) {
    head.append(element("span", { class: "command" }, `${entry.command} ${hex(entry.code, 2)}`));
    head.append(element("span", { class: "parameter" }, `parameter ${hex(entry.parameter, 4)}`));
  }
  head.append(element("span", { class: "meaning" }, entry.meaning));
  const bytes = element("div", { class: "bytes" });
  const escaped = new Set(entry.escaped);
  entry.bytes.forEach((value, at) => {
    const role = view.roles[entry.roles[at]];
    const pair = escaped.has(at);
    bytes.append(
      element(
        "span",
        { class: `byte role-${role.name}${pair ? " escaped" : ""}`, title: byteTitle(entry, value, role, pair) },
        byteText(value, pair)
      )
    );
  });
  if (entry.unexplained > 0) {
    bytes.append(element("span", { class: "unexplained" }, `and ${entry.unexplained} more bytes`));
  }
  const verdict = element("div", { class: "verdict" });
  if (entry.checksum) {
    const { stated, computed } = entry.checksum;
    verdict.append(
      stated === computed
        ? element("span", {}, `checksum ${hex(stated, 4)} ok`)
        : element("span", { class: "wrong" }, `checksum ${hex(stated, 4)} wrong, the body sums to ${hex(computed, 4)}`),
      " · "
    );
  }
  verdict.append(`reply ${entry.reply}`);
  item.append(head, bytes, verdict);
  return item;
}

function flushLog() {
  view.logScheduled = false;
  const log = document.getElementById("log");
  const items = view.pendingLog.splice(0).map(logItem).reverse();
  log.prepend(...items);
  while (log.childElementCount > LOG_ENTRIES) {
    log.lastElementChild.remove();
  }
}

function queueLog(entry) {
  view.pendingLog.push(entry);
  if (!view.logScheduled) {
    view.logScheduled = true;
    // A burst of requests lands in the log at once, not one layout at a time.
    setTimeout(flushLog, 0);
  }
}

// --- The stream ----------------------------------------------------------------------------

function connect() {
  const events = new EventSource("events");
  events.addEventListener("snapshot", (event) => {
    startSnapshot(JSON.parse(event.data));
    setConnection("connecting", "loading…");
  });
  events.addEventListener("panel", (event) => {
    const { index, panel } = JSON.parse(event.data);
    updatePanel(index, panel);
  });
  events.addEventListener("live", () => setConnection("live", "live"));
  events.addEventListener("log", (event) => queueLog(JSON.parse(event.data)));
  events.addEventListener("error", () => {
    setConnection("reconnecting", "reconnecting…");
    // The browser retries a lost stream by itself; one it has given up on is opened anew.
    if (events.readyState === EventSource.CLOSED) {
      events.close();
      setTimeout(connect, RECONNECT_MS);
    }
  });
}

async function start() {
  const response = await fetch("font.json");
  view.font = await response.json();
  connect();
}

start();
