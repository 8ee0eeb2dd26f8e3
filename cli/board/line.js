// The line's board: a tile per station, the chart of the day and the last failures, drawn
// again at every change the board sends. Every text from the record goes in as text, never as
// markup.
"use strict";

const SVG = "http://www.w3.org/2000/svg";

function element(tag, className, text) {
  const node = document.createElement(tag);
  if (className) node.className = className;
  if (text !== undefined) node.textContent = text;
  return node;
}

function svg(tag, attributes, text) {
  const node = document.createElementNS(SVG, tag);
  for (const [name, value] of Object.entries(attributes)) node.setAttribute(name, value);
  if (text !== undefined) node.textContent = text;
  return node;
}

function percent(share) {
  return share === null ? "-" : (share * 100).toFixed(1) + " %";
}

function failureText(run) {
  return run.time.substring(11, 19) + (run.slot ? " " + run.slot : "") + " " +
    (run.serial || "-") + ": " + run.message;
}

function figure(value, label, kind) {
  const node = element("div", "figure" + (kind ? " " + kind : ""));
  node.appendChild(element("span", "", String(value)));
  node.appendChild(element("small", "", label));
  return node;
}

function stationTile(station) {
  const kind = station.shown === "running" ? "running"
    : station.shown === "paused" ? "paused"
    : station.shown === "ended" ? "ended" : "alarm";
  const node = element("div", "tile station " + kind);
  node.dataset.station = station.station;
  node.appendChild(element("div", "port", station.station));
  node.appendChild(element("div", "state", station.shown));
  const image = station.image.name
    ? station.image.name + " " + station.image.version + " (" + station.image.sha256Short + ")"
    : "no image said";
  node.appendChild(element("div", "type", image));
  const figures = element("div", "figures");
  figures.appendChild(figure(station.unitsTotal, "units", ""));
  figures.appendChild(figure(station.units.passed, "passed", "pass"));
  figures.appendChild(figure(station.units.failed, "failed", "fail"));
  figures.appendChild(figure(station.refused, "refused", ""));
  figures.appendChild(figure(percent(station.firstPassYield), "first pass", ""));
  figures.appendChild(figure(station.unitsPerHour, "units/h", ""));
  node.appendChild(figures);
  if (station.lastFailure) {
    node.appendChild(element("div", "reason", "last failure " + failureText(station.lastFailure)));
  }
  if (station.slots.length > 0) {
    const slots = element("ul", "slots");
    for (const slot of station.slots) {
      slots.appendChild(element("li", "", slot.slot + ": " + slot.units.passed + " passed, " +
        slot.units.failed + " failed, " +
        (slot.units.refused ? slot.units.refused + " refused, " : "") +
        "first pass " + percent(slot.firstPassYield)));
    }
    node.appendChild(slots);
  }
  return node;
}

// Units (bars) and first-pass yield (line) for each hour that holds units.
function drawChart(hours) {
  const chart = document.getElementById("chart");
  if (hours.length === 0) {
    chart.replaceChildren(element("p", "empty", "no units in the range yet"));
    return;
  }
  const width = 760, height = 220, left = 44, right = 44, top = 12, bottom = 28;
  const step = (width - left - right) / hours.length;
  const most = Math.max(...hours.map((hour) => hour.units));
  const picture = svg("svg", { viewBox: "0 0 " + width + " " + height, role: "img",
    "aria-label": "units and first-pass yield by hour" });
  const base = height - bottom;
  const span = base - top;
  picture.appendChild(svg("line", { x1: left, y1: base, x2: width - right, y2: base, class: "axis" }));
  picture.appendChild(svg("text", { x: left - 6, y: top + 10, class: "scale", "text-anchor": "end" }, String(most)));
  picture.appendChild(svg("text", { x: width - right + 6, y: top + 10, class: "scale" }, "100 %"));
  let path = "";
  hours.forEach((hour, index) => {
    const x = left + index * step;
    const barHeight = most > 0 ? span * hour.units / most : 0;
    const bar = svg("rect", { x: x + step * 0.15, y: base - barHeight, width: step * 0.7,
      height: barHeight, class: "bar-units" });
    bar.dataset.hour = hour.hour;
    bar.dataset.units = hour.units;
    bar.appendChild(svg("title", {}, hour.hour + ": " + hour.units + " units, first pass " +
      percent(hour.firstPassYield)));
    picture.appendChild(bar);
    const y = base - span * hour.firstPassYield;
    path += (index === 0 ? "M" : "L") + (x + step / 2).toFixed(1) + " " + y.toFixed(1) + " ";
    picture.appendChild(svg("circle", { cx: x + step / 2, cy: y, r: 3, class: "yield-point" }));
    picture.appendChild(svg("text", { x: x + step / 2, y: height - 10, class: "scale",
      "text-anchor": "middle" }, hour.hour.substring(11, 16)));
  });
  picture.appendChild(svg("path", { d: path, class: "yield-line" }));
  chart.replaceChildren(picture);
}

function draw(state) {
  const range = (state.station ? state.station + ", " : "") +
    (state.since ? "since " + state.since : "all units");
  document.getElementById("line-range").textContent = range;
  document.getElementById("passed").textContent = state.tally.units.passed;
  document.getElementById("failed").textContent = state.tally.units.failed;
  document.getElementById("yield").textContent = percent(state.tally.firstPassYield);

  const stations = document.getElementById("stations");
  if (state.stations.length === 0) {
    stations.replaceChildren(element("p", "empty", "no station has recorded yet"));
  } else {
    stations.replaceChildren(...state.stations.map(stationTile));
  }
  drawChart(state.tally.byHour || []);

  const failures = document.querySelector("#failures tbody");
  failures.replaceChildren(...state.lastFailures.map((run) => {
    const row = element("tr");
    for (const text of [run.time, run.station, run.slot, run.serial || "-", run.message]) {
      row.appendChild(element("td", "", text));
    }
    return row;
  }));

  const connection = document.getElementById("connection");
  connection.className = "connection" + (state.link.state === "live" ? "" : " lost");
  connection.textContent = state.link.text;
}

function connect() {
  const connection = document.getElementById("connection");
  fetch("/state").then((response) => response.json()).then(draw).catch(() => {});
  const events = new EventSource("/events");
  events.onmessage = (message) => draw(JSON.parse(message.data));
  events.onerror = () => {
    connection.className = "connection lost";
    connection.textContent = "no connection to the line's board";
  };
}

connect();
