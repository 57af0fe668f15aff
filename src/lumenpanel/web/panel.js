// The view of lumenpanel. Each panel's first lines are drawn as an LED dot-matrix face from the
// embedded bitmap font, its other variables are listed beneath, and every request is explained
// in the log, all kept up to date by the simulator's stream of events. Texts are always in the
// page as text as well; only the LEDs are pictures.
//
// Every LED is a whole number of device pixels, at any device pixel ratio and window width, so
// that every column of the font shows. Only the faces near the viewport have a canvas, and a
// face draws only the lines it shows, so that a fleet of a thousand panels of 255 lines costs
// what the screen shows.
"use strict";

const AMBER = [255, 176, 0];
const UNLIT = [46, 28, 10];
/** An LED of a face whose display is off: darker than an unlit one, for it has no power. */
const DARK = [22, 18, 14];
const FACE = [11, 11, 11];
/** How much light a lit LED still gives at brightness 0, as a share of its light at 100. */
const DIMMEST = 0.1;
/** The most lines a face shows at once; a face of more scrolls through them. */
const SHOWN_LINES = 8;
/** The largest LED of a full face, in CSS pixels: a larger one would be no clearer. */
const MAX_PITCH_CSS = 5;
/** The least width of the log beside the wall, in the page's ems; with less it goes beneath. */
const LOG_LEAST_EM = 20;
/** Above this many panels the view offers the compact wall, and opens with it. */
const WALL_ABOVE = 4;
/** How far outside the viewport faces are drawn already, so that a scroll finds them drawn. */
const DRAW_MARGIN = "300px";
/** Requests kept in the log. */
const LOG_ENTRIES = 300;
/** How long faces are drawn in one frame before the page gets a turn, in milliseconds. */
const FRAME_BUDGET_MS = 12;
const RECONNECT_MS = 1000;

const view = {
  font: null,
  lines: 3,
  columns: 32,
  /** How many panels the snapshot announced; their states follow one by one. */
  count: 0,
  panels: [],
  elements: [],
  /** Every part of a frame, with its name, its note and its legend entry, as the server lists them. */
  roles: [],
  /** How an escape pair is made: its first byte, and the mask the second is combined with. */
  escape: { byte: 0, mask: 0 },
  /** The size of an LED in device pixels, and the device pixel ratio and the page's width in
   * CSS pixels it was chosen for. */
  pitch: 1,
  ratio: 1,
  layoutWidth: 0,
  /** Whether the fleet is shown as a compact wall of small faces. */
  compact: false,
  /** The filter: the text a panel's address or texts hold, folded (see `folded`), and the
   * states it is in (`is:off`); with neither, every panel is shown. */
  filter: { text: "", states: [] },
  /** The panel the log is narrowed to, by its index; null for every panel. */
  chosen: null,
  /** Panels whose face is near the viewport, by index: only these have a canvas. */
  seen: new Set(),
  /** Panels whose state changed since the page last showed it. */
  changed: new Set(),
  /** Panels near the viewport whose face is to be drawn. */
  dirty: new Set(),
  scheduled: false,
  /** Watches which faces are near the viewport. */
  observer: null,
  /** The media query that tells of a change of the device pixel ratio. */
  ratioQuery: null,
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

// --- What a face shows -----------------------------------------------------------------------

/** How many lines a face shows at once. */
function shownLines() {
  return Math.min(view.lines, SHOWN_LINES);
}

/** The LEDs of a face across and down, with one unlit LED around the lines it shows. */
function faceLeds() {
  return {
    across: view.columns * view.font.width + 2,
    down: shownLines() * view.font.height + 2,
  };
}

/** The characters of a text, each a code point. */
function characters(text) {
  return [...text];
}

/** Whether a text is longer than a line of the face holds. */
function isClipped(text) {
  return characters(text).length > view.columns;
}

/** The text of a variable, empty where none was written. */
function variableText(panel, variable) {
  return panel.variables[variable] ?? "";
}

/** The variables of the lines a face shows, from its first shown line. */
function shownVariables(parts) {
  return Array.from({ length: shownLines() }, (_, i) => parts.firstLine + i + 1);
}

/** Variables past the face's lines that hold a text, in increasing order. */
function otherVariables(panel) {
  return Object.keys(panel.variables)
    .map(Number)
    .filter((variable) => variable > view.lines && panel.variables[variable] !== "")
    .sort((a, b) => a - b);
}

/** The face's lines too long for it, in increasing order. */
function clippedVariables(panel) {
  const clipped = [];
  for (let variable = 1; variable <= view.lines; variable++) {
    if (isClipped(variableText(panel, variable))) {
      clipped.push(variable);
    }
  }
  return clipped;
}

function glyph(codePoint) {
  return view.font.glyphs[codePoint] ?? view.font.glyphs[0xfffd];
}

/** The light of an sRGB channel value, 0 to 1. */
function toLight(value) {
  const v = value / 255;
  return v <= 0.04045 ? v / 12.92 : ((v + 0.055) / 1.055) ** 2.4;
}

/** The sRGB channel value of a light, 0 to 1. */
function fromLight(light) {
  const v = light <= 0.0031308 ? light * 12.92 : 1.055 * light ** (1 / 2.4) - 0.055;
  return Math.round(Math.min(1, Math.max(0, v)) * 255);
}

/** The lit colour at a brightness in percent: the LED's light grows in proportion to it, from a
 * glow that still shows at 0; a panel whose brightness was never set is at full. */
function litColour(brightness) {
  const share = DIMMEST + (1 - DIMMEST) * ((brightness ?? 100) / 100);
  return UNLIT.map((unlit, i) => {
    const [dark, full] = [toLight(unlit), toLight(AMBER[i])];
    return fromLight(dark + (full - dark) * share);
  });
}

/** Which LEDs of the face are lit, row by row: the shown lines' texts, cut at the face's edge. */
function litLeds(texts, leds) {
  const { width, height } = view.font;
  const lit = new Uint8Array(leds.across * leds.down);
  texts.forEach((text, line) => {
    characters(text)
      .slice(0, view.columns)
      .forEach((character, at) => {
        const glyphRows = glyph(character.codePointAt(0));
        const left = 1 + at * width;
        for (let y = 0; y < height; y++) {
          const top = (1 + line * height + y) * leds.across + left;
          for (let x = 0; x < width; x++) {
            if (glyphRows[y] & (1 << (width - 1 - x))) {
              lit[top + x] = 1;
            }
          }
        }
      });
  });
  return lit;
}

const dotMasks = new Map();

/** The pixels of one LED within its square of `pitch` pixels, from its corner: a dot of whole
 * pixels with a gap of at least one to the next, square while it is small, round once it is
 * large enough to look round. A pitch of one or two pixels is all dot: a gap would take half
 * its light or more, and the letters would fall apart into specks. */
function dotMask(pitch) {
  if (!dotMasks.has(pitch)) {
    const size = pitch <= 2 ? pitch : pitch - Math.max(1, Math.round(pitch / 5));
    const centre = (size - 1) / 2;
    const reach = (size / 2) ** 2 + (size > 3 ? 0.5 : size * size);
    const mask = [];
    for (let y = 0; y < size; y++) {
      for (let x = 0; x < size; x++) {
        if ((x - centre) ** 2 + (y - centre) ** 2 <= reach) {
          mask.push([x, y]);
        }
      }
    }
    dotMasks.set(pitch, mask);
  }
  return dotMasks.get(pitch);
}

/** Paints the LEDs into the canvas, one square of `pitch` device pixels each from its corner:
 * those lit in `colour`, the others in `unlitColour`. */
function paintLeds(canvas, lit, leds, colour, unlitColour) {
  const context = canvas.getContext("2d");
  const image = context.createImageData(canvas.width, canvas.height);
  const pixels = image.data;
  for (let i = 0; i < pixels.length; i += 4) {
    pixels[i] = FACE[0];
    pixels[i + 1] = FACE[1];
    pixels[i + 2] = FACE[2];
    pixels[i + 3] = 255;
  }
  const pitch = view.pitch;
  const mask = dotMask(pitch);
  for (let row = 0; row < leds.down; row++) {
    for (let column = 0; column < leds.across; column++) {
      const led = lit[row * leds.across + column] ? colour : unlitColour;
      for (const [x, y] of mask) {
        const px = column * pitch + x;
        const py = row * pitch + y;
        if (px < canvas.width && py < canvas.height) {
          const at = (py * canvas.width + px) * 4;
          pixels[at] = led[0];
          pixels[at + 1] = led[1];
          pixels[at + 2] = led[2];
        }
      }
    }
  }
  context.putImageData(image, 0, 0);
}

function drawFace(index) {
  const panel = view.panels[index];
  const parts = view.elements[index];
  if (!parts.canvas) {
    return;
  }
  const leds = faceLeds();
  const shown = shownVariables(parts).map((variable) => variableText(panel, variable));
  const on = panel.display === "on";
  const lit = litLeds(on ? shown : [], leds);
  paintLeds(parts.canvas, lit, leds, litColour(panel.brightness), on ? UNLIT : DARK);
}

// --- The size of the LEDs ----------------------------------------------------------------------

/** The width of a scroll bar in CSS pixels, as this browser draws them. */
function scrollbarWidth() {
  const probe = element("div");
  // Styles are set through the style object: the page's policy ignores style attributes.
  Object.assign(probe.style, {
    position: "absolute",
    visibility: "hidden",
    overflow: "scroll",
    width: "50px",
  });
  document.body.append(probe);
  const width = probe.offsetWidth - probe.clientWidth;
  probe.remove();
  return width;
}

/** The CSS pixels that frame a full face's LEDs across: the card's padding, the face's border,
 * the gutter for the marks of cut lines, and the face's scroll bar if it scrolls. */
function faceFrame() {
  const style = getComputedStyle(document.getElementById("wall"));
  const card = parseFloat(style.getPropertyValue("--card-padding")) * 2;
  const frame = parseFloat(style.getPropertyValue("--face-border")) * 2;
  const gutter = parseFloat(style.getPropertyValue("--gutter"));
  const scrollbar = view.lines > SHOWN_LINES ? scrollbarWidth() : 0;
  return card + frame + gutter + scrollbar;
}

/** The page's width for the wall and the log, in CSS pixels, and the least the log takes. */
function pageRoom() {
  const main = document.querySelector("main");
  const style = getComputedStyle(main);
  return {
    width: main.clientWidth - parseFloat(style.paddingLeft) - parseFloat(style.paddingRight),
    gap: parseFloat(style.columnGap),
    log: LOG_LEAST_EM * parseFloat(style.fontSize),
  };
}

/** The LED's size in whole device pixels, and where the log goes. A full face takes the largest
 * LEDs that let it fit the page's whole width, and the log goes beside it only if it fits there
 * too, beneath it otherwise: so a wider window never draws a smaller face. The compact wall's
 * LEDs are one CSS pixel's worth; the wall takes three fifths of the width beside the log when
 * the log has its least room in the rest. Never less than one device pixel. */
function chooseLayout(ratio) {
  const room = pageRoom();
  if (view.compact) {
    const beside = (room.width - room.gap) * 0.4 >= room.log;
    return { pitch: Math.max(1, Math.round(ratio)), columns: beside ? "minmax(0, 3fr)" : null };
  }
  const frame = faceFrame();
  const across = faceLeds().across;
  const fits = Math.floor(((room.width - frame) * ratio) / across);
  const pitch = Math.max(1, Math.min(fits, Math.floor(MAX_PITCH_CSS * ratio)));
  // One CSS pixel to spare, for the browser's rounding at a fractional ratio.
  const wall = Math.ceil((across * pitch) / ratio + frame) + 1;
  return { pitch, columns: room.width - wall - room.gap >= room.log ? `${wall}px` : null };
}

/** Lays the page out for the faces: the log beside the wall or beneath it, and every face's size
 * in CSS pixels, a whole number of device pixels at this ratio. */
function applyPitch() {
  const ratio = window.devicePixelRatio || 1;
  const layout = chooseLayout(ratio);
  const main = document.querySelector("main");
  main.style.gridTemplateColumns =
    layout.columns === null ? "minmax(0, 1fr)" : `${layout.columns} minmax(${LOG_LEAST_EM}em, 2fr)`;
  view.layoutWidth = main.clientWidth;
  const pitch = layout.pitch;
  view.ratio = ratio;
  view.pitch = pitch;
  const leds = faceLeds();
  const css = (devicePixels) => `${devicePixels / ratio}px`;
  const wall = document.getElementById("wall");
  wall.dataset.pitch = pitch;
  wall.style.setProperty("--led", css(pitch));
  wall.style.setProperty("--line", css(pitch * view.font.height));
  wall.style.setProperty("--screen-width", css(leds.across * pitch));
  wall.style.setProperty("--screen-height", css(leds.down * pitch));
  const rest = (view.lines - shownLines()) * view.font.height * pitch;
  wall.style.setProperty("--rest-height", css(rest));
  for (const index of view.seen) {
    // The size the browser gave was for the LEDs before; it gives the new one soon.
    view.elements[index].deviceSize = null;
    sizeCanvas(view.elements[index]);
    markDirty(index);
  }
}

/** Sizes a canvas's backing store in device pixels: its LEDs', until the browser says how many
 * device pixels the canvas takes on the screen, which it then takes exactly. */
function sizeCanvas(parts) {
  const leds = faceLeds();
  const width = parts.deviceSize?.width ?? leds.across * view.pitch;
  const height = parts.deviceSize?.height ?? leds.down * view.pitch;
  if (parts.canvas.width !== width || parts.canvas.height !== height) {
    parts.canvas.width = width;
    parts.canvas.height = height;
  }
}

const canvasSizes = new ResizeObserver((entries) => {
  for (const entry of entries) {
    const index = Number(entry.target.dataset.index);
    const parts = view.elements[index];
    const box = entry.devicePixelContentBoxSize?.[0];
    if (!parts || parts.canvas !== entry.target || !box) {
      continue;
    }
    // Under an emulated ratio the browser may give the size in CSS pixels instead: only a size
    // that agrees with the ratio is taken.
    const leds = faceLeds();
    const agrees = (size, length) => Math.abs(size - length * view.pitch) <= 1;
    parts.deviceSize =
      agrees(box.inlineSize, leds.across) && agrees(box.blockSize, leds.down)
        ? { width: box.inlineSize, height: box.blockSize }
        : null;
    sizeCanvas(parts);
    markDirty(index);
  }
});

/** Follows the device pixel ratio, which changes with the zoom or a move to another screen. */
function watchRatio() {
  // Held, for a query that is collected as garbage hears of no change.
  view.ratioQuery = window.matchMedia(`(resolution: ${window.devicePixelRatio}dppx)`);
  view.ratioQuery.addEventListener(
    "change",
    () => {
      applyPitch();
      watchRatio();
    },
    { once: true }
  );
}

// --- Faces near the viewport ---------------------------------------------------------------

/** Gives a face that comes near the viewport its canvas, and brings it up to date. */
function bringIntoView(index) {
  const parts = view.elements[index];
  view.seen.add(index);
  if (!parts.canvas) {
    parts.canvas = element("canvas", { "aria-hidden": "true", "data-index": index });
    parts.deviceSize = null;
    sizeCanvas(parts);
    parts.screen.prepend(parts.canvas);
    canvasSizes.observe(parts.canvas, { box: "device-pixel-content-box" });
  }
  showDetails(index);
  markDirty(index);
}

/** Releases the canvas of a face that left the viewport's neighbourhood. */
function putOutOfView(index) {
  const parts = view.elements[index];
  view.seen.delete(index);
  view.dirty.delete(index);
  if (parts.canvas) {
    canvasSizes.unobserve(parts.canvas);
    parts.canvas.width = 0;
    parts.canvas.height = 0;
    parts.canvas.remove();
    parts.canvas = null;
  }
}

/** Watches which panels come near the viewport and which leave it, for a new snapshot. */
function watchFaces() {
  view.observer?.disconnect();
  view.observer = new IntersectionObserver(
    (entries) => {
      for (const entry of entries) {
        const index = Number(entry.target.dataset.index);
        if (entry.isIntersecting) {
          bringIntoView(index);
        } else {
          putOutOfView(index);
        }
      }
    },
    { rootMargin: DRAW_MARGIN }
  );
}

/** Shows the face's lines from the one its scroll has reached. */
function followScroll(index) {
  const parts = view.elements[index];
  const lineHeight = (view.pitch * view.font.height) / view.ratio;
  const first = Math.min(view.lines - shownLines(), Math.round(parts.face.scrollTop / lineHeight));
  if (first !== parts.firstLine) {
    parts.firstLine = first;
    showLines(index);
    markDirty(index);
  }
}

// --- Each frame ----------------------------------------------------------------------------

/** Shows what changed, and draws the faces near the viewport that need it, a frame's worth at a
 * time, so that the page stays responsive. */
function onFrame() {
  const started = performance.now();
  for (const index of view.changed) {
    showPanel(index);
  }
  view.changed.clear();
  for (const index of view.dirty) {
    view.dirty.delete(index);
    drawFace(index);
    if (performance.now() - started > FRAME_BUDGET_MS) {
      break;
    }
  }
  if (view.dirty.size > 0) {
    requestAnimationFrame(onFrame);
  } else {
    view.scheduled = false;
  }
}

function schedule() {
  if (!view.scheduled) {
    view.scheduled = true;
    requestAnimationFrame(onFrame);
  }
}

function markDirty(index) {
  if (view.seen.has(index)) {
    view.dirty.add(index);
    schedule();
  }
}

// --- A panel in the page -------------------------------------------------------------------

function createPanel(panel, index) {
  const article = element("article", {
    class: "panel",
    "data-index": index,
    "data-address": panel.address,
    "aria-label": `panel ${panel.address}`,
  });
  const heading = element("h2");
  const marks = element("span", { class: "marks" });
  heading.append(element("span", { class: "address" }, panel.address), marks);
  article.append(heading);
  const face = element("div", { class: "face" });
  const screen = element("div", { class: "screen" });
  const lines = [];
  for (let i = 0; i < shownLines(); i++) {
    const line = element("div", { class: "line" });
    line.append(element("span", { class: "text" }));
    screen.append(line);
    lines.push(line);
  }
  face.append(screen);
  if (view.lines > shownLines()) {
    face.append(element("div", { class: "rest" }));
    face.addEventListener("scroll", () => followScroll(index), { passive: true });
  }
  const full = element("ul", { class: "full", "aria-label": "lines cut at the edge, in full" });
  const state = element("p", { class: "state" });
  const others = element("ul", { class: "others", "aria-label": "other variables" });
  const caption = (kind, text) => element("p", { class: `caption ${kind}-caption`, hidden: "" }, text);
  const fullCaption = caption("full", "Lines cut at the edge, in full");
  const othersCaption = caption("others", "Other variables");
  article.append(face, fullCaption, full, state, othersCaption, others);
  return {
    article,
    marks,
    fullCaption,
    othersCaption,
    face,
    screen,
    canvas: null,
    deviceSize: null,
    lines,
    full,
    state,
    others,
    firstLine: 0,
    detailsKey: null,
  };
}

/** Brings the texts over the face's LEDs up to date: one for each line it shows. */
function showLines(index) {
  const panel = view.panels[index];
  const parts = view.elements[index];
  shownVariables(parts).forEach((variable, row) => {
    const line = parts.lines[row];
    const text = variableText(panel, variable);
    line.dataset.variable = variable;
    line.toggleAttribute("data-clipped", isClipped(text));
    const span = line.firstChild;
    if (span.textContent !== text) {
      span.textContent = text;
    }
  });
}

function textItem(variable, text) {
  const item = element("li", { "data-variable": variable });
  item.append(
    element("span", { class: "number", title: `variable ${variable}` }, `#${variable}`),
    " ",
    element("span", { class: "text" }, text)
  );
  return item;
}

/** Brings the lists beneath the face up to date: the lines cut at its edge, in full, and the
 * other variables. Built only for a face near the viewport, for a fleet's panels may hold
 * thousands of texts. */
function showDetails(index) {
  const panel = view.panels[index];
  const parts = view.elements[index];
  const clipped = clippedVariables(panel);
  const others = otherVariables(panel);
  const listed = (variables) => variables.map((variable) => [variable, panel.variables[variable]]);
  const key = JSON.stringify([listed(clipped), listed(others)]);
  if (key === parts.detailsKey) {
    return;
  }
  parts.detailsKey = key;
  const items = (variables) => variables.map((variable) => textItem(variable, panel.variables[variable]));
  parts.full.replaceChildren(...items(clipped));
  parts.others.replaceChildren(...items(others));
  parts.fullCaption.hidden = clipped.length === 0;
  parts.othersCaption.hidden = others.length === 0;
}

/** Whether a panel is dimmed: its brightness set below full. */
function isDim(panel) {
  return panel.brightness !== null && panel.brightness < 100;
}

/** Whether the panel refused its last request, or could not read it. */
function isRefused(panel) {
  return panel.last_request === "refused" || panel.last_request === "invalid";
}

/** The marks beside a panel's address, each a word with its look: the brightness of a dimmed
 * panel, and the last request refused or invalid. A display that is off is told on the face. */
function stateMarks(panel) {
  const marks = [];
  if (isDim(panel)) {
    marks.push(["dim", `${panel.brightness}%`, `brightness ${panel.brightness}%`]);
  }
  if (isRefused(panel)) {
    marks.push(["refused", panel.last_request, `the last request was ${panel.last_request}`]);
  }
  return marks;
}

/** Brings a panel's texts and state up to date in the page; its face is drawn soon after. */
function showPanel(index) {
  const panel = view.panels[index];
  const parts = view.elements[index];
  parts.face.dataset.display = panel.display;
  parts.face.dataset.brightness = panel.brightness ?? "";
  showLines(index);
  const marks = stateMarks(panel);
  const key = marks.map(([kind, word]) => `${kind}:${word}`).join(" ");
  if (parts.marks.dataset.key !== key) {
    parts.marks.dataset.key = key;
    parts.marks.replaceChildren(
      ...marks.map(([kind, word, title]) => element("span", { class: `mark ${kind}`, title }, word))
    );
  }
  const brightness = panel.brightness === null ? "not set" : `${panel.brightness}%`;
  const requests = `${panel.requests} request${panel.requests === 1 ? "" : "s"}`;
  const last = panel.last_request === null ? "" : ` · last request ${panel.last_request}`;
  parts.state.textContent = `display ${panel.display} · brightness ${brightness} · ${requests}${last}`;
  if (view.seen.has(index)) {
    showDetails(index);
  }
  if (filtering() && showMatch(index)) {
    showLogScope();
  }
  markDirty(index);
}

// --- The fleet: its name, its wall, the filter and the chosen panel --------------------------

function splitAddress(address) {
  const colon = address.lastIndexOf(":");
  return { host: address.slice(0, colon), port: Number(address.slice(colon + 1)) };
}

/** What the fleet is: one address, a range of consecutive ports, or free ports. */
function fleetName(addresses) {
  if (addresses.length === 1) {
    return addresses[0];
  }
  const parts = addresses.map(splitAddress);
  const [first] = parts;
  const count = `${addresses.length} panels`;
  if (parts.every(({ host, port }, i) => host === first.host && port === first.port + i)) {
    return `${count} on ${first.host}:${first.port}–${first.port + addresses.length - 1}`;
  }
  const oneHost = parts.every(({ host }) => host === first.host);
  return oneHost ? `${count} on free ports of ${first.host}` : `${count} on free ports`;
}

/** Letters that Unicode decomposition leaves whole, in lower case, as a keyboard without them
 * types them. */
const PLAIN_LETTERS = {
  "ł": "l",
  "đ": "d",
  "ð": "d",
  "ø": "o",
  "ß": "ss",
  "æ": "ae",
  "œ": "oe",
  "ı": "i",
  "ħ": "h",
  "þ": "th",
};
const MARKS = /\p{M}/gu;
const NOT_ASCII = /[^\x00-\x7f]/g;
/** What the filter makes of each character past ASCII it has met, in lower case. */
const plainCharacters = new Map();

/** A character past ASCII written plain: its accents dropped, or the letter it stands for. */
function plainCharacter(character) {
  if (!plainCharacters.has(character)) {
    const bare = character.normalize("NFD").replace(MARKS, "");
    plainCharacters.set(character, PLAIN_LETTERS[bare] ?? bare);
  }
  return plainCharacters.get(character);
}

/** A text as the filter compares it: in lower case, its accents dropped, and the letters that
 * have none to drop written plain, so that "zdar" finds "Žďár" and "lodz" finds "Łódź". Each
 * kind of character is decomposed once, which is quicker than decomposing every text. */
function folded(text) {
  return text.toLowerCase().replace(NOT_ASCII, plainCharacter);
}

/** The states the filter selects by, as `is:off`, `is:dim`, `is:refused` and `is:invalid`. */
const STATES = {
  off: (panel) => panel.display === "off",
  dim: isDim,
  refused: isRefused,
  invalid: (panel) => panel.last_request === "invalid",
};

/** The filter of a typed text: its `is:` words, each a state a panel must be in, and the rest,
 * which the panel's address or one of its texts must hold. An unknown state matches nothing. */
function parseFilter(text) {
  const words = folded(text).split(/\s+/).filter((word) => word !== "");
  const states = words
    .filter((word) => word.startsWith("is:"))
    .map((word) => STATES[word.slice(3)] ?? (() => false));
  return { text: words.filter((word) => !word.startsWith("is:")).join(" "), states };
}

function filtering() {
  return view.filter.text !== "" || view.filter.states.length > 0;
}

/** Each panel's address and texts, folded and one to a line, by the state they were taken from:
 * made once the filter first looks at the panel, and dropped with the state. */
const haystacks = new WeakMap();

function haystack(panel) {
  if (!haystacks.has(panel)) {
    haystacks.set(panel, folded([panel.address, ...Object.values(panel.variables)].join("\n")));
  }
  return haystacks.get(panel);
}

/** Whether a panel passes the filter: in every state it names, and by its address or any text
 * it holds (the filter's text holds no line break, so that it never spans two). */
function matches(panel) {
  const { text, states } = view.filter;
  return states.every((state) => state(panel)) && (text === "" || haystack(panel).includes(text));
}

/** Shows or hides a panel as the filter has it; says whether that changed. */
function showMatch(index) {
  const parts = view.elements[index];
  const hidden = !matches(view.panels[index]);
  const changed = parts.article.hidden !== hidden;
  parts.article.hidden = hidden;
  return changed;
}

/** Whether a log entry belongs in the log as it is narrowed now. */
function inScope(panelIndex) {
  if (view.chosen !== null) {
    return panelIndex === view.chosen;
  }
  const parts = view.elements[panelIndex];
  return !parts || !parts.article.hidden;
}

/** Narrows the log to the chosen panel, or to the panels the filter passes, and says so. */
function showLogScope() {
  for (const item of document.getElementById("log").children) {
    item.hidden = !inScope(Number(item.dataset.panel));
  }
  const scope = document.getElementById("log-scope");
  const chosen = view.chosen !== null ? view.panels[view.chosen] : null;
  scope.hidden = chosen === null && !filtering();
  document.getElementById("scope-text").textContent = chosen
    ? `Requests to ${chosen.address}`
    : "Requests to the panels the filter shows";
  let shown = 0;
  for (const parts of view.elements) {
    shown += parts && !parts.article.hidden ? 1 : 0;
  }
  document.getElementById("shown-count").textContent = filtering()
    ? `${shown} of ${view.count} panel${view.count === 1 ? "" : "s"} match`
    : "";
}

function applyFilter(text) {
  view.filter = parseFilter(text);
  view.elements.forEach((_, index) => showMatch(index));
  showLogScope();
}

/** Narrows the log to a panel; the chosen panel again, or none, widens it to every panel. */
function choose(index) {
  view.chosen = index === view.chosen ? null : index;
  for (const parts of view.elements) {
    parts?.article.classList.toggle("chosen", Number(parts.article.dataset.index) === view.chosen);
  }
  showLogScope();
}

function setCompact(compact) {
  view.compact = compact;
  const wall = document.getElementById("wall");
  wall.classList.toggle("compact", compact);
  const button = document.getElementById("layout");
  button.setAttribute("aria-pressed", String(compact));
  applyPitch();
}

function setUpControls() {
  const filter = document.getElementById("filter");
  filter.addEventListener("input", () => applyFilter(filter.value));
  document.getElementById("layout").addEventListener("click", () => setCompact(!view.compact));
  // The way back to every panel's requests: neither a chosen panel nor a filter.
  document.getElementById("all-panels").addEventListener("click", () => {
    choose(null);
    document.getElementById("filter").value = "";
    applyFilter("");
  });
  document.getElementById("wall").addEventListener("click", (event) => {
    const article = event.target.closest("article.panel");
    if (article && view.count > 1 && document.getSelection().isCollapsed) {
      choose(Number(article.dataset.index));
    }
  });
  // The page's width, not the wall's, which follows from where the log goes; and only a change
  // of its width, not of its height, which a longer log or wall changes.
  const main = document.querySelector("main");
  new ResizeObserver(() => {
    if (view.font && view.count > 0 && main.clientWidth !== view.layoutWidth) {
      applyPitch();
    }
  }).observe(main);
  watchRatio();
}

// --- The stream's messages -----------------------------------------------------------------

/** Begins a snapshot: the panels' states and the kept events follow it one by one. */
function startSnapshot(snapshot) {
  view.lines = snapshot.lines;
  view.columns = snapshot.columns;
  view.count = snapshot.panels;
  view.escape = snapshot.escape;
  view.roles = snapshot.roles;
  for (const index of [...view.seen]) {
    putOutOfView(index);
  }
  view.panels = [];
  view.elements = [];
  view.seen.clear();
  view.changed.clear();
  view.dirty.clear();
  view.chosen = null;
  watchFaces();
  const fleet = view.count > WALL_ABOVE;
  document.getElementById("tools").hidden = !fleet;
  const wall = document.getElementById("wall");
  wall.classList.toggle("fleet", view.count > 1);
  wall.replaceChildren();
  setCompact(fleet);
  document.getElementById("summary").textContent = view.count === 1 ? "" : `${view.count} panels`;
  document.getElementById("log").replaceChildren();
  view.pendingLog = [];
  showLegend();
  applyFilter(document.getElementById("filter").value);
}

/** Takes in the state of one panel: the next of the snapshot's, or a change. */
function updatePanel(index, panel) {
  if (index >= view.count) {
    return;
  }
  view.panels[index] = panel;
  if (!view.elements[index]) {
    const parts = createPanel(panel, index);
    view.elements[index] = parts;
    document.getElementById("wall").append(parts.article);
    view.observer.observe(parts.article);
    if (index === view.count - 1) {
      document.getElementById("summary").textContent = fleetName(view.panels.map((p) => p.address));
    }
    showPanel(index);
    return;
  }
  view.changed.add(index);
  schedule();
}

/** One entry of the legend: a byte with the look it describes, and what that look means. */
function legendItem(look, sample, meaning) {
  const item = element("li");
  item.append(
    element("span", { class: look, "aria-hidden": "true" }, sample),
    " ",
    element("span", { class: "meaning" }, meaning)
  );
  return item;
}

/** The legend: one entry for each look of a byte, as the roles share them. */
function showLegend() {
  const entries = new Map();
  for (const role of view.roles) {
    if (!entries.has(role.legend)) {
      entries.set(role.legend, legendItem(`byte role-${role.name}`, "00", role.legend));
    }
  }
  // The pair that stands for a start delimiter, as an example.
  const pair = byteText(0xc0, true);
  document
    .getElementById("legend")
    .replaceChildren(...entries.values(), legendItem("byte escaped", pair, "escape pair"));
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
  const item = element("li", { "data-panel": entry.panel });
  item.hidden = !inScope(entry.panel);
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
  if (entry.unexplained_words !== null) {
    bytes.append(element("span", { class: "unexplained" }, entry.unexplained_words));
  }
  const verdict = element("div", { class: "verdict" });
  if (entry.checksum) {
    const { stated, computed, words } = entry.checksum;
    verdict.append(element("span", stated === computed ? {} : { class: "wrong" }, words), " · ");
  }
  verdict.append(`reply ${entry.reply}`);
  item.append(head, bytes, verdict);
  return item;
}

function flushLog() {
  view.logScheduled = false;
  const log = document.getElementById("log");
  // Only the newest entries stay in the log: those older are not built at all.
  const items = view.pendingLog.splice(0).slice(-LOG_ENTRIES).map(logItem).reverse();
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
  setUpControls();
  connect();
}

start();
