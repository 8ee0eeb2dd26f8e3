// The station's board: draws the state the station sends at every change. Every text from the
// station goes in as text, never as markup.
"use strict";

function element(tag, className, text) {
  const node = document.createElement(tag);
  if (className) node.className = className;
  if (text !== undefined) node.textContent = text;
  return node;
}

function tile(slot) {
  const kind = slot.state === "pass" ? "pass"
    : slot.state === "fail" ? "fail"
    : slot.state === "refused" ? "refused"
    : slot.state === "empty" || slot.state === "other" ? "empty"
    : slot.action === "power the ESC now" ? "power" : "busy";
  const node = element("div", "tile " + kind);
  node.dataset.port = slot.port;
  node.dataset.slot = slot.slot;
  if (slot.state !== "empty" && slot.state !== "other") {
    node.appendChild(element("span", "seconds", Math.floor(slot.seconds) + " s"));
  }
  node.appendChild(element("div", "port", slot.slot));
  if (slot.state === "empty") {
    node.appendChild(element("div", "state", "empty"));
    node.appendChild(element("div", "counts", slotCounts(slot)));
    return node;
  }
  if (slot.port !== slot.slot) node.appendChild(element("div", "type", slot.port));
  node.appendChild(element("div", "serial", slot.serial || "no serial number"));
  node.appendChild(element("div", "type", slot.type));
  node.appendChild(element("div", "state", slot.state === "pass" ? "PASS"
    : slot.state === "fail" ? "FAIL" : slot.state === "refused" ? "REFUSED" : slot.text));
  if (slot.state === "writing") {
    const bar = element("div", "bar");
    const fill = element("div");
    fill.style.width = slot.percent + "%";
    bar.appendChild(fill);
    node.appendChild(bar);
  }
  if (slot.state === "fail" || slot.state === "refused") {
    node.appendChild(element("div", "reason", slot.message + (slot.detail ? " (" + slot.detail + ")" : "")));
  }
  if (slot.action && slot.action !== "power the ESC now") {
    node.appendChild(element("div", "action", slot.action));
  }
  node.appendChild(element("div", "counts", slotCounts(slot)));
  return node;
}

// The slot's own figures: units passed and failed (and refused, where any were), and its
// first-pass yield.
function slotCounts(slot) {
  const yieldText = slot.firstPassYield === null ? "-"
    : (slot.firstPassYield * 100).toFixed(1) + " %";
  return slot.units.passed + " passed, " + slot.units.failed + " failed, " +
    (slot.units.refused ? slot.units.refused + " refused, " : "") + "first pass " + yieldText;
}

function draw(state) {
  document.getElementById("station-name").textContent = state.station;
  document.title = state.station + " · Quillmar station";
  const image = state.image;
  document.getElementById("image-text").textContent =
    image.name + " " + image.version + " (" + image.type + ", sha256 " + image.sha256Short + ")";
  document.getElementById("passed").textContent = state.tally.passed;
  document.getElementById("failed").textContent = state.tally.failed;
  document.getElementById("refused").textContent = state.tally.refused;
  document.getElementById("in-progress").textContent = state.tally.inProgress;
  document.getElementById("rate").textContent =
    state.tally.unitsPerHour === null ? "–" : Math.round(state.tally.unitsPerHour);
  document.getElementById("yield").textContent = state.tally.firstPassYield === null ? "-"
    : (state.tally.firstPassYield * 100).toFixed(1) + " %";

  const paused = document.getElementById("paused");
  paused.hidden = state.paused === null;
  paused.className = state.pausedByFailures ? "alarm" : "";
  paused.textContent = state.paused === null ? "" : "paused: " + state.paused;

  const waiting = document.getElementById("record-waiting");
  waiting.hidden = state.recordWaiting === 0;
  waiting.textContent = "record: " + state.recordWaiting +
    (state.recordWaiting === 1 ? " unit" : " units") + " waiting for the database";

  const slots = document.getElementById("slots");
  slots.replaceChildren(...(state.slots.length ? state.slots.map(tile)
    : [element("p", "empty", state.stopping ? "stopping" : "waiting for devices")]));

  const rows = state.lastUnits.slice().reverse().map((unit) => {
    const row = element("tr");
    row.appendChild(element("td", "", unit.time));
    row.appendChild(element("td", unit.result, unit.result.toUpperCase()));
    row.appendChild(element("td", "", unit.serial || "-"));
    row.appendChild(element("td", "", unit.port));
    row.appendChild(element("td", "", unit.type));
    row.appendChild(element("td", "", unit.seconds.toFixed(2)));
    row.appendChild(element("td", "", unit.result !== "pass" ? unit.message : ""));
    return row;
  });
  document.querySelector("#last-units tbody").replaceChildren(...rows);

  document.getElementById("notes-section").hidden = state.notes.length === 0;
  document.getElementById("notes").replaceChildren(...state.notes.map((note) => element("li", "", note)));

  const connection = document.getElementById("connection");
  connection.className = "connection";
  connection.textContent = state.finished ? "the station has ended"
    : state.stopping ? "the station is stopping" : state.paused !== null ? "paused" : "live";
}

function connect() {
  const connection = document.getElementById("connection");
  // The state at once, then every change as it comes.
  fetch("/state").then((response) => response.json()).then(draw).catch(() => {});
  const events = new EventSource("/events");
  events.onmessage = (message) => draw(JSON.parse(message.data));
  events.onerror = () => {
    connection.className = "connection lost";
    connection.textContent = "no connection to the station";
  };
}

connect();
