// Tarsel Session Converter: the page.
//
// The page keeps the list of sessions and drives the conversion engine
// through the native shell. It asks the shell for things by posting small
// messages to the "native" handler, and the shell answers by calling the
// functions of window.app. Every one of those calls may arrive at any time,
// in any order, even before the page said it is ready, and unknown or
// malformed input is ignored rather than allowed to break the page.
//
// Row statuses (row.data.status):
//   "queued"      listed, waiting for the engine (not looked at yet, or waiting in the running pass)
//   "analysing"   the engine is analysing it (dry run)
//   "analysed"    the analysis finished without a problem
//   "converting"  the engine is converting it
//   "converted"   the conversion finished
//   "failed"      the engine reported a problem, or the pass ended before it got to this session
//   "skipped"     the engine chose not to work on it
// state.queue lists, in order, the paths whose status is "queued".
(function () {
  "use strict";

  const IDLE_SETTLE_MS = 80;
  const NOTICE_MS = 4000;
  const KEEP_MS = 200;
  // The shell takes at most 1000 bytes of UTF-8, and a character of a
  // JavaScript string is at most 3 of them.
  const ANNOUNCE_MAX = 330;
  const ANNOUNCED_FAILURES = 5; // failed sessions named in an outcome
  const KNOWN_RESULTS = ["analysed", "converted", "skipped", "failed"];
  const STATUS_LABEL = {
    queued: "Waiting",
    analysing: "Analysing",
    analysed: "Analysed",
    converting: "Converting",
    converted: "Converted",
    failed: "Failed",
    skipped: "Skipped",
  };

  // ------------------------------------------------------------ what the shell tells us at start

  const appInfo = window.APP_INFO && typeof window.APP_INFO === "object" ? window.APP_INFO : {};
  const engineVersion = typeof appInfo.version === "string" ? appInfo.version.trim() : "";
  // The engine names itself; a demo engine says so in its version text.
  const demoEngine = /\bdemo\b/i.test(engineVersion);

  // ------------------------------------------------------------ state

  const state = {
    order: [], // paths, in the order they were added
    rows: new Map(), // path -> { path, data: {...}, open, el }
    error: null, // the message of the current problem, or null
    errorTitle: "",
    errorDetail: "",
    skipped: new Map(), // path -> why it was not added
    queue: [], // paths whose status is "queued"
    install: { state: "unknown" }, // the engine's last plug-in report
    proTools: { text: "", running: null },
    legacy: false,
    simulated: demoEngine, // the engine reports its results as simulated
    run: null, // the pass in progress, see startRun
    deferred: null, // a pass asked for while another was in progress
    confirmPending: false,
    lastReport: null,
    nextRunId: 1,
    lastFinishedRunId: 0, // the latest pass whose end the page has heard
    resume: null, // a pass kept as under way when the page went, until the shell says how it stands
    savedReport: null, // where the shell last saved the report, while the page says so
  };

  // ------------------------------------------------------------ the shell

  function bridge() {
    try {
      const h = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.native;
      return h && typeof h.postMessage === "function" ? h : null;
    } catch (e) {
      return null;
    }
  }

  function post(message) {
    const h = bridge();
    if (!h) return false;
    try {
      h.postMessage(message);
      return true;
    } catch (e) {
      return false;
    }
  }

  // "idle" tells an unattended driver that the page has settled. It is posted
  // a short while after the last change, so a burst of calls (one addPaths per
  // session, say) gives one "idle", and never while a pass is running or
  // waiting to run.
  let idleTimer = 0;
  function busy() {
    return !!state.run || !!state.deferred;
  }
  function scheduleIdle() {
    clearTimeout(idleTimer);
    idleTimer = setTimeout(function () {
      idleTimer = 0;
      if (!busy()) post({ type: "idle" });
    }, IDLE_SETTLE_MS);
  }

  // ------------------------------------------------------------ small helpers

  const $ = (id) => document.getElementById(id);

  function el(tag, props, children) {
    const node = document.createElement(tag);
    if (props) {
      for (const key of Object.keys(props)) {
        const value = props[key];
        if (key === "class") node.className = value;
        else if (key === "text") node.textContent = value;
        else if (key.startsWith("on")) node.addEventListener(key.slice(2), value);
        else node.setAttribute(key, value);
      }
    }
    for (const child of children || []) if (child) node.appendChild(child);
    return node;
  }

  const SVG_NS = "http://www.w3.org/2000/svg";
  function icon(name, cls) {
    const svg = document.createElementNS(SVG_NS, "svg");
    svg.setAttribute("class", cls || "");
    svg.setAttribute("aria-hidden", "true");
    svg.setAttribute("focusable", "false");
    const use = document.createElementNS(SVG_NS, "use");
    use.setAttribute("href", "#" + name);
    svg.appendChild(use);
    return svg;
  }
  function setIcon(svg, name) {
    const use = svg.firstChild;
    if (use && use.getAttribute("href") !== "#" + name) use.setAttribute("href", "#" + name);
  }

  function baseName(path) {
    const parts = path.split("/").filter(Boolean);
    return parts.length ? parts[parts.length - 1] : path;
  }
  function parentFolder(path) {
    const i = path.lastIndexOf("/");
    return i > 0 ? path.slice(0, i) : i === 0 ? "/" : "";
  }
  // One spelling per location, so "a/b/" and "a/b" are the same session.
  function normalisePath(path) {
    let p = path.replace(/\/{2,}/g, "/");
    while (p.length > 1 && p.endsWith("/")) p = p.slice(0, -1);
    return p;
  }

  function formatBytes(n) {
    if (typeof n !== "number" || !isFinite(n) || n < 0) return "";
    if (n < 1024) return n + (n === 1 ? " byte" : " bytes");
    const units = ["KB", "MB", "GB", "TB"];
    let v = n / 1024;
    let u = 0;
    while (v >= 1024 && u < units.length - 1) {
      v /= 1024;
      u++;
    }
    return (v >= 10 ? v.toFixed(0) : v.toFixed(1)) + " " + units[u];
  }

  function plural(n, word) {
    return n + " " + word + (n === 1 ? "" : "s");
  }

  function str(v) {
    return typeof v === "string" ? v : "";
  }

  // ------------------------------------------------------------ notices and problems

  // The live regions stay for the screen readers that read them; the web
  // view here sends no event when their text changes, so what they say is
  // also spoken through the shell, which never moves the focus to do so.
  function announce(text) {
    if (text) post({ type: "announce", text: text.slice(0, ANNOUNCE_MAX) });
  }

  let noticeTimer = 0;
  function notify(text, spoken) {
    announce(spoken === undefined ? text : spoken);
    const box = $("notice");
    if (!box) return;
    box.textContent = text;
    box.classList.add("show");
    clearTimeout(noticeTimer);
    noticeTimer = setTimeout(function () {
      box.classList.remove("show");
    }, NOTICE_MS);
  }

  // `spoken`, when given, is announced in place of the banner's own text.
  function setError(title, message, detail, spoken) {
    state.errorTitle = title || "Something went wrong";
    state.error = message || state.errorTitle;
    state.errorDetail = detail || "";
    renderError();
    announce(spoken || state.errorTitle + ". " + state.error);
  }
  function clearError() {
    state.error = null;
    state.errorTitle = "";
    state.errorDetail = "";
    renderError();
  }

  // ------------------------------------------------------------ the list

  function refreshQueue() {
    state.queue = state.order.filter((p) => {
      const row = state.rows.get(p);
      return row && row.data.status === "queued";
    });
  }

  let rowSerial = 0;
  function addRow(path) {
    const row = {
      path: path,
      serial: ++rowSerial,
      open: false,
      data: { status: "queued", percent: 0, step: "", messages: [], result: "", error: "" },
      el: null,
    };
    state.order.push(path);
    state.rows.set(path, row);
    buildRow(row);
    return row;
  }

  function removeRow(path) {
    const row = state.rows.get(path);
    if (!row || inActiveRun(path)) return false;
    state.rows.delete(path);
    state.order = state.order.filter((p) => p !== path);
    if (row.el && row.el.root.parentNode) row.el.root.parentNode.removeChild(row.el.root);
    return true;
  }

  function inActiveRun(path) {
    return !!(state.run && state.run.paths.indexOf(path) >= 0);
  }

  const burst = { added: 0, refused: [], timer: 0 };
  function noticeForBurst() {
    const added = burst.added;
    const refused = burst.refused;
    burst.added = 0;
    burst.refused = [];
    const dupes = refused.filter((p) => state.skipped.get(p) === "already in the list");
    const parts = [];
    if (added) parts.push(plural(added, "session") + " added.");
    if (dupes.length === 1) parts.push("\u201c" + baseName(dupes[0]) + "\u201d is already in the list.");
    else if (dupes.length > 1) parts.push(dupes.length + " were already in the list.");
    const other = refused.length - dupes.length;
    if (other) parts.push(plural(other, "item") + " skipped: not a file path.");
    if (parts.length) notify(parts.join(" "));
  }

  function addPaths(list) {
    if (typeof list === "string") list = [list];
    if (!Array.isArray(list)) list = [];
    const added = [];
    const refused = [];
    for (const item of list) {
      if (typeof item !== "string" || item.trim() === "") {
        const key = String(item);
        state.skipped.set(key, "not a file path");
        refused.push(key);
        continue;
      }
      const path = normalisePath(item);
      if (state.rows.has(path)) {
        state.skipped.set(path, "already in the list");
        refused.push(path);
        continue;
      }
      added.push(addRow(path));
    }
    refreshQueue();
    render();
    // One notice for a burst of calls, such as one call per dropped file.
    burst.added += added.length;
    burst.refused = burst.refused.concat(refused);
    clearTimeout(burst.timer);
    burst.timer = setTimeout(noticeForBurst, IDLE_SETTLE_MS);
    scheduleIdle();
  }

  // ------------------------------------------------------------ engine passes

  // Paths a pass would work on: every listed session that is not converted
  // yet (failed ones are tried again).
  function candidates() {
    return state.order.filter((p) => state.rows.get(p).data.status !== "converted");
  }

  // Starts one engine pass over `paths`. Returns the pass id, or 0 when
  // nothing was started.
  function startRun(mode, paths) {
    if (!paths.length) return 0;
    if (state.run) return 0;
    if (!bridge()) {
      setError(
        "Not connected",
        "The page is not running inside Tarsel Session Converter, so the engine cannot be used.",
      );
      return 0;
    }
    const args = [];
    if (mode === "analyse") args.push("--dry-run");
    if (state.legacy) args.push("--legacy");
    const run = {
      id: state.nextRunId++,
      mode: mode,
      args: args,
      paths: paths.slice(),
      legacy: state.legacy,
      started: new Date(),
      before: new Map(),
      finished: new Set(),
      current: null,
      summary: null,
      engineError: "",
      reported: -1, // sessions finished as last told to the shell
      reportedPercent: -1, // and the share of the whole, in percent
      seen: 0, // the engine's lines heard so far, the first being 0
      skipUntil: 0, // lines before this one are in the kept state already
      gap: false, // lines were lost while the page was away
    };
    for (const p of run.paths) {
      const row = state.rows.get(p);
      run.before.set(p, JSON.parse(JSON.stringify(row.data)));
      row.data.status = "queued";
      row.data.percent = 0;
      row.data.step = "";
      row.data.messages = [];
      row.data.result = "";
      row.data.error = "";
    }
    state.run = run;
    clearError();
    state.savedReport = null; // that report is the last pass's
    refreshQueue();
    // The control that started the run is disabled now: the keyboard
    // follows the run in the list, where each row tells its state.
    render(state.rows.get(run.paths[0]).el.main);
    announce($("statusText").textContent);
    if (!post({ type: "run", id: run.id, args: args, paths: run.paths })) {
      // The shell went away between the check and the post.
      finishRun(run.id, -1, "The message could not be posted to the application.");
      return 0;
    }
    return run.id;
  }

  function startDeferred() {
    const mode = state.deferred;
    state.deferred = null;
    if (mode) startRun(mode, candidates());
  }

  function handleEvent(run, ev) {
    if (!ev || typeof ev !== "object") return;
    if (Array.isArray(ev)) {
      for (const e of ev) handleEvent(run, e);
      return;
    }
    if (ev.simulated === true) state.simulated = true;
    const kind = str(ev.event);
    const path = typeof ev.path === "string" ? ev.path : null;
    if (kind === "summary") {
      run.summary = ev;
      return;
    }
    if (path === null) {
      if (kind === "error") run.engineError = str(ev.message) || "The engine reported an error.";
      return;
    }
    if (run.paths.indexOf(path) < 0) return;
    const row = state.rows.get(path);
    if (!row) return;
    const d = row.data;
    switch (kind) {
      case "start":
        d.status = run.mode === "analyse" ? "analysing" : "converting";
        d.percent = 0;
        d.step = "";
        run.current = path;
        break;
      case "info":
        for (const key of ["kind", "format", "session"]) if (typeof ev[key] === "string") d[key] = ev[key];
        for (const key of ["size", "entries"]) if (typeof ev[key] === "number") d[key] = ev[key];
        break;
      case "progress":
        if (typeof ev.percent === "number" && isFinite(ev.percent))
          d.percent = Math.max(0, Math.min(100, Math.round(ev.percent)));
        if (typeof ev.step === "string") d.step = ev.step;
        if (d.status === "queued") d.status = run.mode === "analyse" ? "analysing" : "converting";
        break;
      case "message":
      case "warning": {
        const text = str(ev.text) || str(ev.message);
        if (text) d.messages.push({ level: kind === "warning" ? "warning" : str(ev.level) || "info", text: text });
        break;
      }
      case "done": {
        const result = KNOWN_RESULTS.indexOf(ev.status) >= 0 ? ev.status : run.mode === "analyse" ? "analysed" : "converted";
        d.status = result;
        d.percent = 100;
        d.step = "";
        d.simulated = ev.simulated === true;
        d.result = str(ev.message);
        if (result === "failed") d.error = str(ev.message) || "The engine could not finish this session.";
        run.finished.add(path);
        break;
      }
      case "error":
        d.status = "failed";
        d.error = str(ev.message) || "The engine reported an error.";
        d.messages.push({ level: "error", text: d.error });
        run.finished.add(path);
        break;
      default:
        return; // unknown events are not ours to interpret
    }
    refreshQueue();
    scheduleRender(row);
  }

  // The shell shows the pass's progress on the application's icon. It hears
  // of it with the engine's first line, when the pass is surely under way,
  // and again each time the whole moves by a percent: a session finishes,
  // or one under way gets further ("partial", in sessions).
  function reportProgress(run) {
    const done = run.finished.size;
    const total = run.paths.length;
    let partial = 0;
    for (const p of run.paths) {
      const row = state.rows.get(p);
      if (row && !run.finished.has(p)) partial += (row.data.percent || 0) / 100;
    }
    partial = Math.min(partial, total - done);
    const percent = total ? Math.floor((100 * (done + partial)) / total) : 0;
    if (run.reported === done && run.reportedPercent === percent) return;
    run.reported = done;
    run.reportedPercent = percent;
    post({ type: "progress", done: done, total: total, partial: partial });
  }

  function finishRun(id, status, message) {
    const run = state.run;
    if (!run || run.id !== id) return;
    state.run = null;
    if (id > state.lastFinishedRunId) state.lastFinishedRunId = id;
    const tail = str(message).trim();
    const what = run.mode === "analyse" ? "analysed" : "converted";
    const noun = run.mode === "analyse" ? "Analysis" : "Conversion";

    if (status === -2) {
      // The request was refused as a whole; the sessions are as they were.
      for (const p of run.paths) {
        const row = state.rows.get(p);
        if (row && run.before.has(p)) row.data = run.before.get(p);
      }
      setError(
        "The engine is busy",
        // The earlier run may be an analysis, so the text does not say which.
        "The engine is busy with an earlier run. Try again when it has finished.",
        tail && tail !== "engine busy" ? tail : "",
      );
    } else {
      const unfinished = run.paths.filter((p) => !run.finished.has(p) && state.rows.has(p));
      for (const p of unfinished) {
        const d = state.rows.get(p).data;
        d.status = "failed";
        d.percent = 0;
        d.error =
          status === -1
            ? "Not " + what + ": the engine could not be started."
            : run.gap
              ? "The page was reloaded during the pass and missed the engine\u2019s result for this session."
              : "The engine stopped before it finished this session.";
        d.messages.push({ level: "error", text: d.error });
      }
      const failed = run.paths.filter((p) => state.rows.has(p) && state.rows.get(p).data.status === "failed");
      if (status === -1) {
        setError(
          "The conversion engine could not be started",
          tail || "The engine could not be started.",
          "",
        );
      } else if (status !== 0 || failed.length) {
        const exit = "exit status " + status;
        let text;
        if (run.engineError) text = "The engine refused the request (" + exit + "): " + run.engineError;
        else if (failed.length)
          text = failed.length + " of " + plural(run.paths.length, "session") + " could not be " + what +
            " (" + exit + "). Open a session for details.";
        else text = "The engine ended with an error (" + exit + ").";
        // Each failed session's state, as its row shows it.
        const states = failed.slice(0, ANNOUNCED_FAILURES).map((p) => baseName(p) + ", " + STATUS_LABEL.failed + ".");
        if (failed.length > ANNOUNCED_FAILURES) states.push(failed.length - ANNOUNCED_FAILURES + " more failed.");
        const title = noun + " finished with problems";
        setError(title, text, tail, [title + ". " + text].concat(states).join(" "));
      } else {
        clearError();
        notify(plural(run.paths.length, "session") + " " + what + (state.simulated ? " (simulated)." : "."));
      }
      state.lastReport = composeReport(run, status, tail);
      if (status !== -1) reportSummary(run);
    }
    refreshQueue();
    render();
    if (state.deferred) startDeferred();
    scheduleIdle();
  }

  // The shell tells of the pass's end in a notification when the window is
  // in the background; it says what the page says, with these counts.
  function reportSummary(run) {
    const counts = { succeeded: 0, failed: 0, skipped: 0 };
    for (const p of run.paths) {
      const row = state.rows.get(p);
      const s = row ? row.data.status : "";
      if (s === "converted" || s === "analysed") counts.succeeded++;
      else if (s === "failed") counts.failed++;
      else if (s === "skipped") counts.skipped++;
    }
    post({ type: "runSummary", id: run.id, succeeded: counts.succeeded, failed: counts.failed, skipped: counts.skipped });
  }

  function composeReport(run, status, stderrTail) {
    return {
      application: "Tarsel Session Converter",
      engine: engineVersion || null,
      simulated: state.simulated,
      mode: run.mode,
      legacy: run.legacy,
      arguments: run.args,
      started: run.started.toISOString(),
      finished: new Date().toISOString(),
      exitStatus: status,
      problem: state.error,
      engineMessages: stderrTail || "",
      summary: run.summary,
      sessions: run.paths.map(function (p) {
        const row = state.rows.get(p);
        const d = row ? row.data : { status: "removed", messages: [] };
        return {
          path: p,
          status: d.status,
          kind: d.kind || null,
          format: d.format || null,
          size: typeof d.size === "number" ? d.size : null,
          sessionFile: d.session || null,
          result: d.result || null,
          error: d.error || null,
          messages: (d.messages || []).map((m) => m.text),
        };
      }),
    };
  }

  function requestConvert() {
    const paths = candidates();
    if (!paths.length) {
      notify(state.order.length ? "All sessions are converted already." : "Add sessions to convert first.");
      return;
    }
    if (state.proTools.running === true) {
      // Converting a session that is open in Pro Tools is undone when Pro
      // Tools saves it again, so the user confirms first; the shell calls
      // convertAnyway() when they do.
      state.confirmPending = true;
      post({ type: "confirmAnyway", app: "Pro Tools", count: paths.length });
      return;
    }
    startRun("convert", paths);
  }

  function requestAnalyse() {
    const paths = candidates();
    if (!paths.length) {
      notify(state.order.length ? "All sessions are converted already." : "Add sessions to analyse first.");
      return;
    }
    startRun("analyse", paths);
  }

  // ------------------------------------------------------------ kept across reloads

  // The list lives in the window's session storage, where the page finds it
  // again after a reload (the application reloads the page when its web
  // process has crashed, or when the user asks). It goes with the window.
  // Every change of the list is kept at once; the progress of a pass, which
  // changes all the time, at most every KEEP_MS. The last pass's problem and
  // report are kept too, so the banner and Save Report come back with it.
  //
  // A pass under way is kept with the number of engine lines its sessions'
  // state holds. When the page comes back the shell tells it how the pass
  // stands (resumeRun) and sends again the lines it keeps, which go on from
  // there; the pass ends as usual with its exit call.
  const KEPT_KEY = "tarsel.sessions";
  let keepTimer = 0;

  function sessionStore() {
    try {
      return window.sessionStorage || null;
    } catch (e) {
      return null;
    }
  }

  function keptRun(run, whole) {
    return {
      id: run.id,
      mode: run.mode,
      args: run.args,
      paths: run.paths,
      started: run.started.toISOString(),
      // Without the sessions' details the kept state holds no line's effect.
      seen: whole ? run.seen : 0,
      finished: whole ? Array.from(run.finished) : [],
      current: run.current,
      summary: whole ? run.summary : null,
      engineError: run.engineError,
      gap: run.gap,
    };
  }

  // level 0: everything; 1: without the report; 2: statuses only.
  function keptState(level) {
    const whole = level < 2;
    return {
      nextRunId: state.nextRunId,
      lastFinishedRunId: state.lastFinishedRunId,
      legacy: state.legacy,
      run: state.run ? keptRun(state.run, whole) : state.resume,
      error: state.error === null ? null : { title: state.errorTitle, message: state.error, detail: state.errorDetail },
      report: level === 0 ? state.lastReport : null,
      sessions: state.order.map(function (p) {
        const d = state.rows.get(p).data;
        return { path: p, data: whole ? d : { status: d.status } };
      }),
    };
  }

  function keep() {
    clearTimeout(keepTimer);
    keepTimer = 0;
    const store = sessionStore();
    if (!store) return;
    // A list too large for the store is kept with less.
    for (const level of [0, 1, 2]) {
      try {
        store.setItem(KEPT_KEY, JSON.stringify(keptState(level)));
        return;
      } catch (e) {
        // try again with less
      }
    }
    try {
      store.removeItem(KEPT_KEY);
    } catch (e) {
      // nothing kept, nothing to restore
    }
  }

  function keepSoon() {
    if (!keepTimer) keepTimer = setTimeout(keep, KEEP_MS);
  }

  function freshData() {
    return { status: "queued", percent: 0, step: "", messages: [], result: "", error: "" };
  }

  function restoredData(kept) {
    const d = freshData();
    if (!kept || typeof kept !== "object") return d;
    if (typeof kept.status === "string" && STATUS_LABEL[kept.status]) d.status = kept.status;
    if (typeof kept.percent === "number" && isFinite(kept.percent))
      d.percent = Math.max(0, Math.min(100, Math.round(kept.percent)));
    for (const key of ["step", "result", "error", "kind", "format", "session"])
      if (typeof kept[key] === "string") d[key] = kept[key];
    for (const key of ["size", "entries"]) if (typeof kept[key] === "number") d[key] = kept[key];
    if (kept.simulated === true) d.simulated = true;
    if (Array.isArray(kept.messages))
      for (const m of kept.messages)
        if (m && typeof m.text === "string") d.messages.push({ level: str(m.level) || "info", text: m.text });
    return d;
  }

  function textList(v) {
    return Array.isArray(v) ? v.filter((x) => typeof x === "string") : [];
  }

  // A kept pass as the page wrote it, or null.
  function restoredRun(kept) {
    if (!kept || typeof kept !== "object" || !Number.isSafeInteger(kept.id) || kept.id <= state.lastFinishedRunId)
      return null;
    const seen = Number.isSafeInteger(kept.seen) && kept.seen > 0 ? kept.seen : 0;
    return {
      id: kept.id,
      mode: kept.mode === "analyse" ? "analyse" : "convert",
      args: textList(kept.args),
      paths: textList(kept.paths),
      started: typeof kept.started === "string" && !isNaN(Date.parse(kept.started)) ? kept.started : null,
      seen: seen,
      finished: textList(kept.finished),
      current: typeof kept.current === "string" ? kept.current : null,
      summary: kept.summary && typeof kept.summary === "object" ? kept.summary : null,
      engineError: str(kept.engineError),
      gap: kept.gap === true,
    };
  }

  // Whether a list was kept.
  function restoreKept() {
    const store = sessionStore();
    let kept = null;
    try {
      kept = store ? JSON.parse(store.getItem(KEPT_KEY) || "null") : null;
    } catch (e) {
      kept = null;
    }
    if (!kept || typeof kept !== "object" || !Array.isArray(kept.sessions)) return false;
    // Run ids go on from where they were, so that a pass's late exit call is
    // never taken for a new pass's.
    if (Number.isSafeInteger(kept.nextRunId) && kept.nextRunId > state.nextRunId) state.nextRunId = kept.nextRunId;
    if (Number.isSafeInteger(kept.lastFinishedRunId) && kept.lastFinishedRunId > 0)
      state.lastFinishedRunId = kept.lastFinishedRunId;
    state.legacy = kept.legacy === true;
    for (const s of kept.sessions) {
      if (!s || typeof s.path !== "string" || s.path.trim() === "") continue;
      const path = normalisePath(s.path);
      if (state.rows.has(path)) continue;
      const row = addRow(path);
      row.data = restoredData(s.data);
    }
    state.resume = restoredRun(kept.run);
    // Sessions shown as being worked on by no pass the page can take up.
    if (!state.resume) giveUpKeptRun({ id: 0, paths: state.order });
    const e = kept.error;
    if (e && typeof e === "object" && typeof e.message === "string") {
      state.errorTitle = str(e.title);
      state.error = e.message;
      state.errorDetail = str(e.detail);
    }
    if (kept.report && typeof kept.report === "object") state.lastReport = kept.report;
    refreshQueue();
    return state.order.length > 0;
  }

  // The shell's word on its latest pass, once the page is ready again:
  // null, or {id, kind, args, paths, first, ended}. The lines from `first`
  // on follow as onEngineEvent calls, then, if the pass has ended, its
  // onEngineExit call.
  function resumeRun(info) {
    const kept = state.resume;
    state.resume = null;
    const known =
      info && typeof info === "object" && Number.isSafeInteger(info.id) && info.id > state.lastFinishedRunId;
    const taken = known && !state.run;
    if (taken) takeUpRun(info, kept && kept.id === info.id ? kept : null);
    if (kept && !(taken && kept.id === info.id)) giveUpKeptRun(kept);
    refreshQueue();
    render();
    scheduleIdle();
  }

  function takeUpRun(info, kept) {
    const paths = textList(info.paths);
    const args = textList(info.args);
    for (const p of paths) if (!state.rows.has(p)) addRow(p);
    const first = Number.isSafeInteger(info.first) && info.first > 0 ? info.first : 0;
    // Without a kept state the sessions start over, from the lines the
    // shell still has.
    const fromKept = !!kept && kept.seen > 0;
    if (!fromKept)
      for (const p of paths) state.rows.get(p).data = freshData();
    const run = {
      id: info.id,
      mode: info.kind === "analyse" ? "analyse" : "convert",
      args: args,
      paths: paths,
      legacy: args.indexOf("--legacy") >= 0,
      started: kept && kept.started ? new Date(kept.started) : new Date(),
      before: new Map(),
      finished: new Set(fromKept ? kept.finished : []),
      current: fromKept ? kept.current : null,
      summary: fromKept ? kept.summary : null,
      engineError: fromKept ? kept.engineError : "",
      reported: -1,
      reportedPercent: -1,
      seen: first,
      skipUntil: fromKept ? kept.seen : 0,
      gap: (fromKept && kept.gap) || (fromKept ? kept.seen : 0) < first,
    };
    if (info.id >= state.nextRunId) state.nextRunId = info.id + 1;
    state.run = run;
  }

  // A pass kept as under way of which the shell knows nothing more: its
  // sessions the engine had not finished with are waiting once more.
  function giveUpKeptRun(kept) {
    for (const p of kept.paths) {
      const row = state.rows.get(p);
      if (!row) continue;
      const d = row.data;
      if (d.status !== "analysing" && d.status !== "converting") continue;
      d.status = "queued";
      d.percent = 0;
      d.step = "";
      d.messages.push({ level: "warning", text: "The page was reloaded before the engine had finished with this session." });
    }
    if (kept.id > state.lastFinishedRunId) state.lastFinishedRunId = kept.id;
  }

  // ------------------------------------------------------------ rendering

  function buildRow(row) {
    const detailsId = "details-" + row.serial;
    const chevron = icon("i-chevron", "chevron");
    const kindIcon = icon("i-session", "kind-icon");
    const title = el("div", { class: "row-title", id: "name-" + row.serial });
    const sub = el("div", { class: "row-sub" }, [el("bdi")]);
    const fill = el("span");
    const bar = el("div", { class: "bar row-bar", role: "progressbar", "aria-valuemin": "0", "aria-valuemax": "100" }, [fill]);
    const badgeIcon = icon("i-ok");
    const badgeText = el("span", { class: "badge-text" });
    const pct = el("span", { class: "pct" });
    const badge = el("span", { class: "badge", id: "state-" + row.serial }, [badgeIcon, badgeText, pct]);
    // The button holds the session's name alone, so that its name contains
    // all it shows; it stretches over the whole line for the pointer.
    const main = rowButton(row, detailsId, title.id, badge.id);
    main.appendChild(title);

    const remove = el(
      "button",
      { type: "button", class: "icon-btn row-remove", onclick: () => userRemove(row.path) },
      [icon("i-close")],
    );

    const facts = el("dl", { class: "facts" });
    const messages = el("ul", { class: "messages" });
    const revealBtn = el("button", { type: "button", class: "btn btn-small", text: "Show in Folder", onclick: () => reveal(row.path) });
    const removeBtn = el("button", { type: "button", class: "btn btn-small", text: "Remove", onclick: () => userRemove(row.path) });
    const details = el("div", { class: "row-details", id: detailsId, role: "region" }, [
      facts,
      messages,
      el("div", { class: "row-actions" }, [revealBtn, removeBtn]),
    ]);
    details.hidden = true;

    const line = el("div", { class: "row-line" }, [
      chevron,
      kindIcon,
      el("div", { class: "row-name" }, [main, sub]),
      el("div", { class: "row-state" }, [bar, badge]),
      remove,
    ]);
    const root = el("li", { class: "row", role: "listitem" }, [line, details]);
    row.el = { root, main, shownState: "", kindIcon, title, sub, bar, fill, badge, badgeIcon, badgeText, pct, remove, facts, messages, details, revealBtn, removeBtn };
    const list = $("rows");
    if (list) list.appendChild(root);
    updateRow(row);
  }

  // The row's button. Its name is the session's, as the row shows it; its
  // description is the row's state, read from the badge. A screen reader
  // keeps what it has read of an object, and the web view tells it of no
  // change, so a row whose state changes gets a new button (see updateRow).
  function rowButton(row, detailsId, titleId, badgeId) {
    const main = el("div", {
      class: "row-main",
      role: "button",
      tabindex: "0",
      "aria-expanded": "false",
      "aria-controls": detailsId,
      "aria-labelledby": titleId,
      "aria-describedby": badgeId + " rowHint",
    });
    main.addEventListener("click", () => toggleRow(row));
    main.addEventListener("keydown", (e) => rowKey(e, row));
    return main;
  }

  function renewRowButton(row) {
    const e = row.el;
    const old = e.main;
    const fresh = rowButton(row, e.details.id, e.title.id, e.badge.id);
    while (old.firstChild) fresh.appendChild(old.firstChild);
    const focused = document.activeElement === old;
    old.replaceWith(fresh);
    e.main = fresh;
    if (focused) fresh.focus();
  }

  function fact(dl, label, value, cls) {
    if (!value) return;
    dl.appendChild(el("dt", { text: label }));
    dl.appendChild(el("dd", { text: value, class: cls || "" }));
  }

  function updateRow(row) {
    const e = row.el;
    if (!e) return;
    const d = row.data;
    const name = baseName(row.path);
    const label = STATUS_LABEL[d.status] || d.status;
    const working = d.status === "analysing" || d.status === "converting";
    e.root.dataset.status = d.status;
    e.root.classList.toggle("open", row.open);
    e.title.textContent = name;
    e.title.title = row.path;
    e.sub.firstChild.textContent = parentFolder(row.path);
    setIcon(e.kindIcon, d.kind === "folder" ? "i-folder" : "i-session");
    e.badgeText.textContent = label;
    if (e.shownState && e.shownState !== label) renewRowButton(row);
    e.shownState = label;
    e.pct.textContent = working ? d.percent + "%" : "";
    const badgeIcon = { analysed: "i-ok", converted: "i-ok", failed: "i-error", skipped: "i-warn" }[d.status];
    e.badgeIcon.style.display = badgeIcon ? "" : "none";
    if (badgeIcon) setIcon(e.badgeIcon, badgeIcon);
    e.fill.style.width = d.percent + "%";
    e.bar.setAttribute("aria-valuenow", String(d.percent));
    e.bar.setAttribute("aria-label", "Progress of " + name);
    e.main.setAttribute("aria-expanded", row.open ? "true" : "false");
    e.remove.setAttribute("aria-label", "Remove " + name);
    e.remove.title = "Remove from the list";
    const locked = inActiveRun(row.path);
    e.remove.disabled = locked;
    e.removeBtn.disabled = locked;
    e.details.setAttribute("aria-label", "Details of " + name);
    e.details.hidden = !row.open;
    if (row.open) fillDetails(row);
  }

  function fillDetails(row) {
    const e = row.el;
    const d = row.data;
    e.facts.textContent = "";
    fact(e.facts, "Location", row.path, "path");
    fact(e.facts, "Status", (STATUS_LABEL[d.status] || d.status) + (d.simulated ? " (simulated)" : ""));
    const kind = d.kind === "folder" ? "Session folder" : d.kind === "file" ? "Session file" : "";
    fact(e.facts, "Kind", kind || (d.status === "queued" ? "Not analysed yet" : ""));
    if (d.format) fact(e.facts, "Format", d.format.toUpperCase());
    if (d.session) fact(e.facts, "Session file", d.session);
    if (typeof d.size === "number") fact(e.facts, "Size", formatBytes(d.size));
    if (d.status === "analysing" || d.status === "converting")
      fact(e.facts, "Progress", d.percent + "%" + (d.step ? " \u00b7 " + d.step : ""));
    if (d.result) fact(e.facts, "Result", d.result);
    e.messages.textContent = "";
    for (const m of d.messages) e.messages.appendChild(el("li", { class: m.level === "error" ? "error" : "", text: m.text }));
    e.messages.hidden = d.messages.length === 0;
  }

  // Engine lines can come in quickly; repaint each row at most once a frame.
  const dirtyRows = new Set();
  let frame = 0;
  function scheduleRender(row) {
    dirtyRows.add(row);
    if (!frame) {
      frame = (window.requestAnimationFrame || setTimeout)(function () {
        frame = 0;
        for (const r of dirtyRows) if (state.rows.get(r.path) === r) updateRow(r);
        dirtyRows.clear();
        renderStatus();
        keepSoon();
      });
    }
  }

  function renderError() {
    const box = $("errorBanner");
    if (!box) return;
    box.hidden = !state.error;
    $("errorTitle").textContent = state.errorTitle || "Something went wrong";
    $("errorMessage").textContent = state.error || "";
    const detail = $("errorDetail");
    detail.textContent = state.errorDetail || "";
    detail.hidden = !state.errorDetail;
    detail.scrollTop = detail.scrollHeight; // the last lines say most
  }

  // "Report saved", with the file's name and a way to show it in its folder,
  // once the shell has written it. A failed save the shell tells itself, in
  // an alert that says why.
  function reportSaved(path) {
    state.savedReport = typeof path === "string" && path ? path : "";
    renderSaved();
    const reveal = $("savedReveal");
    if (reveal && !reveal.hidden) reveal.focus();
  }

  function renderSaved() {
    const banner = $("savedBanner");
    if (!banner) return;
    const path = state.savedReport;
    banner.hidden = path === null;
    if (path === null) return;
    $("savedName").textContent = path ? baseName(path) + " \u2014 " + parentFolder(path) : "";
    $("savedReveal").hidden = !path;
    $("savedReveal").setAttribute("aria-label", path ? "Show " + baseName(path) + " in its folder" : "");
  }

  function renderInstall() {
    const banner = $("install");
    if (!banner) return;
    const info = state.install || {};
    const s = typeof info.state === "string" ? info.state : "";
    const needsAttention = s !== "ok" && s !== "unknown";
    const appears = needsAttention && banner.hidden;
    banner.hidden = !needsAttention;
    if (!needsAttention) return;
    const titles = {
      missing: "The converter\u2019s plug-ins are not installed",
      outdated: "The converter\u2019s plug-ins are out of date",
      unreadable: "The plug-ins folder cannot be read",
      invalid: "The plug-ins location is not a folder",
    };
    $("installTitle").textContent = titles[s] || "The plug-in installation needs attention";
    let text = str(info.message);
    if (typeof info.folder === "string" && info.folder) text += (text ? " " : "") + "Folder: " + info.folder;
    $("installMessage").textContent = text || "Install or update the plug-ins, then check again.";
    if (appears) announce($("installTitle").textContent + ". " + $("installMessage").textContent);
  }

  function renderProTools() {
    const pill = $("ptState");
    if (!pill) return;
    const pt = state.proTools;
    let text;
    if (pt.running === true) text = "Pro Tools is running";
    else if (pt.running === false) text = "Pro Tools is not running";
    else text = pt.text ? "Pro Tools: " + pt.text : "Pro Tools: unknown";
    pill.dataset.state = pt.running === true ? "running" : pt.running === false ? "idle" : "unknown";
    $("ptText").textContent = text;
    pill.title =
      pt.running === true
        ? "Close the sessions in Pro Tools before converting them"
        : "As reported by the engine: " + (pt.text || "no answer yet");
  }

  function renderStatus() {
    const text = $("statusText");
    if (!text) return;
    const run = state.run;
    const overall = $("overall");
    if (run) {
      let done = 0;
      let sum = 0;
      for (const p of run.paths) {
        const row = state.rows.get(p);
        if (!row) continue;
        if (run.finished.has(p)) done++;
        sum += run.finished.has(p) ? 100 : row.data.percent || 0;
      }
      const pct = run.paths.length ? Math.round(sum / run.paths.length) : 0;
      const n = Math.min(done + 1, run.paths.length);
      text.textContent =
        (run.mode === "analyse" ? "Analysing " : "Converting ") + n + " of " + plural(run.paths.length, "session") + "\u2026";
      overall.hidden = false;
      $("overallFill").style.width = pct + "%";
      overall.firstElementChild.setAttribute("aria-valuenow", String(pct));
    } else {
      overall.hidden = true;
      const counts = {};
      for (const p of state.order) {
        const s = state.rows.get(p).data.status;
        counts[s] = (counts[s] || 0) + 1;
      }
      if (!state.order.length) text.textContent = "No sessions yet.";
      else {
        const parts = [plural(state.order.length, "session")];
        for (const s of ["queued", "analysed", "converted", "skipped", "failed"])
          if (counts[s]) parts.push(counts[s] + " " + STATUS_LABEL[s].toLowerCase());
        text.textContent = parts.join(" \u00b7 ");
      }
    }
  }

  // `focusTo`: where the keyboard focus goes if this render takes it from
  // the control that had it.
  function render(focusTo) {
    const app = $("app");
    if (!app) return;
    const empty = state.order.length === 0;
    app.classList.toggle("empty", empty);
    $("sessions").hidden = empty;
    $("sessionCount").textContent = empty ? "" : String(state.order.length);
    for (const p of state.order) updateRow(state.rows.get(p));
    const running = !!state.run;
    const connected = !!bridge();
    const nothingToDo = candidates().length === 0;
    $("analyseButton").disabled = running || nothingToDo || !connected;
    $("convertButton").disabled = running || nothingToDo || !connected;
    $("reportButton").disabled = !state.lastReport;
    $("clearButton").disabled = empty || running;
    const legacy = $("modeLegacy");
    legacy.setAttribute("aria-checked", state.legacy ? "true" : "false");
    legacy.disabled = running;
    renderStatus();
    renderError();
    renderSaved();
    renderInstall();
    renderProTools();
    renderAbout();
    keepFocus(focusTo);
    // A change of the list is kept at once: the page may go at any moment.
    keep();
  }

  function renderAbout() {
    const version = engineVersion.replace(/\s*\(.*\)\s*$/, "") || engineVersion;
    $("appVersion").textContent = "Version " + (version || "\u2013");
    const about = $("about");
    about.textContent = "";
    if (demoEngine) {
      about.appendChild(el("span", { class: "demo", text: "Demo engine" }));
      about.appendChild(
        document.createTextNode(
          state.simulated ? " \u00b7 Conversion is simulated: sessions are inspected but never changed." : "",
        ),
      );
    } else if (state.simulated) {
      about.textContent = "The engine reports its results as simulated: sessions are not changed.";
    }
  }

  // ------------------------------------------------------------ the keyboard focus

  // The focus is never lost: a control that is disabled, hidden or removed
  // while it has it hands it on, and Tab goes round the page's controls
  // rather than out of the page, where the web view itself would take it
  // and show nothing.
  const FOCUSABLE = "button, a[href], input, select, textarea, [tabindex]";
  function focusable(node) {
    return (
      !!node &&
      node.isConnected &&
      !node.disabled &&
      node.tabIndex >= 0 &&
      !node.closest("[hidden]") &&
      node.getClientRects().length > 0
    );
  }
  function tabStops() {
    return Array.from(document.querySelectorAll(FOCUSABLE)).filter(focusable);
  }

  let lastFocus = null;
  document.addEventListener("focusin", (e) => {
    lastFocus = e.target;
  });

  // The control that had the focus and can't keep it, or null.
  function focusLost() {
    const active = document.activeElement;
    if (active && active !== document.body && active !== document.documentElement)
      return focusable(active) ? null : active;
    return lastFocus && !focusable(lastFocus) ? lastFocus : null;
  }

  // Hands a lost focus to `preferred`, or else to the control before the one
  // that lost it, or else to the first.
  function keepFocus(preferred) {
    const lost = focusLost();
    if (!lost) return;
    let target = focusable(preferred) ? preferred : null;
    if (!target) {
      const stops = tabStops();
      if (lost.isConnected)
        for (const stop of stops) if (stop.compareDocumentPosition(lost) & Node.DOCUMENT_POSITION_FOLLOWING) target = stop;
      target = target || stops[0] || null;
    }
    if (target) target.focus();
  }

  // When the window takes the keyboard again (at its start, or when a
  // dialog closes) and no control of the page has it, the control that had
  // it last, or the first, takes it, as in a native window; otherwise the
  // web view itself would have it, with nothing to say.
  function restoreFocus() {
    const active = document.activeElement;
    if (active && active !== document.body && active !== document.documentElement) return;
    const target = focusable(lastFocus) ? lastFocus : tabStops()[0];
    // Without its ring until the keyboard is used, as GTK's own windows do.
    if (target) target.focus({ focusVisible: false });
  }

  function wrapTab(e) {
    // Shift+Tab comes as the key ISO_Left_Tab, which the web view names by
    // its code only.
    if ((e.key !== "Tab" && e.code !== "Tab") || e.altKey || e.ctrlKey || e.metaKey || e.defaultPrevented) return;
    const stops = tabStops();
    if (!stops.length) return;
    const active = document.activeElement;
    const first = stops[0];
    const last = stops[stops.length - 1];
    let to = null;
    if (!active || active === document.body || active === document.documentElement) to = e.shiftKey ? last : first;
    else if (!e.shiftKey && active === last) to = first;
    else if (e.shiftKey && active === first) to = last;
    if (!to) return;
    e.preventDefault();
    to.focus();
  }

  // ------------------------------------------------------------ user actions

  function toggleRow(row, open) {
    row.open = open === undefined ? !row.open : open;
    updateRow(row);
  }

  function rowKey(e, row) {
    const mains = Array.from(document.querySelectorAll(".row-main"));
    const i = mains.indexOf(e.currentTarget);
    switch (e.key) {
      case "Enter":
      case " ":
        e.preventDefault();
        toggleRow(row);
        break;
      case "ArrowDown":
        e.preventDefault();
        if (mains[i + 1]) mains[i + 1].focus();
        break;
      case "ArrowUp":
        e.preventDefault();
        if (mains[i - 1]) mains[i - 1].focus();
        break;
      case "ArrowRight":
        if (!row.open) toggleRow(row, true);
        break;
      case "ArrowLeft":
        if (row.open) toggleRow(row, false);
        break;
      case "Delete":
      case "Backspace":
        e.preventDefault();
        userRemove(row.path, mains[i + 1] || mains[i - 1]);
        break;
    }
  }

  function userRemove(path, focusNext) {
    const name = baseName(path);
    const next = focusNext && focusNext.isConnected ? focusNext : null;
    if (!removeRow(path)) {
      if (inActiveRun(path)) notify("\u201c" + name + "\u201d is being worked on and cannot be removed now.");
      return;
    }
    refreshQueue();
    render();
    notify("\u201c" + name + "\u201d removed from the list.");
    const target = next && next.isConnected ? next : document.querySelector(".row-main") || $("addButton");
    if (target) target.focus();
  }

  function reveal(path) {
    if (!post({ type: "reveal", path: path })) notify("Showing files needs the Tarsel Session Converter app.");
  }

  function wire() {
    const on = (id, type, fn) => {
      const node = $(id);
      if (node) node.addEventListener(type, fn);
    };
    on("addButton", "click", function () {
      if (!post({ type: "choose" })) notify("Adding sessions needs the Tarsel Session Converter app.");
    });
    on("analyseButton", "click", requestAnalyse);
    on("convertButton", "click", requestConvert);
    on("modeLegacy", "click", function () {
      if (state.run) return;
      state.legacy = !state.legacy;
      render();
    });
    on("clearButton", "click", function () {
      for (const p of state.order.slice()) removeRow(p);
      refreshQueue();
      render();
      const add = $("addButton");
      if (add) add.focus();
    });
    on("reportButton", "click", function () {
      if (!state.lastReport) return;
      const content = JSON.stringify(state.lastReport, null, 2);
      if (!post({ type: "saveReport", name: "report.json", content: content }))
        notify("Saving the report needs the Tarsel Session Converter app.");
    });
    on("savedReveal", "click", function () {
      if (state.savedReport) reveal(state.savedReport);
    });
    on("savedDismiss", "click", function () {
      state.savedReport = null;
      renderSaved();
      const button = $("reportButton");
      if (button) button.focus();
    });
    on("errorDismiss", "click", function () {
      clearError();
      const add = $("addButton");
      if (add) add.focus();
    });
    on("installCheck", "click", function () {
      post({ type: "installStatus" });
      post({ type: "ptStatus" });
    });
    // Drops are handled by the window itself; a plain browser must not
    // navigate away to a dropped file.
    for (const type of ["dragover", "drop"]) document.addEventListener(type, (e) => e.preventDefault());
    document.addEventListener("keydown", wrapTab);
    window.addEventListener("focus", restoreFocus);
    // A reload asked for keeps the very latest state.
    window.addEventListener("pagehide", keep);
  }

  // ------------------------------------------------------------ the page's interface

  // Every entry point is shielded: one bad call must not break the next.
  function guard(fn, fallback) {
    return function () {
      try {
        return fn.apply(null, arguments);
      } catch (e) {
        if (window.console) console.error(e);
        return fallback;
      }
    };
  }

  window.app = {
    state: state,

    addPaths: guard(addPaths),

    onDragOver: guard(function (over) {
      const app = $("app");
      if (app) app.classList.toggle("drag-over", over === true);
    }),

    onEngineEvent: guard(function (id, event) {
      const run = state.run;
      if (!run || run.id !== id) return; // a line of an earlier pass
      // Lines are numbered in the order the shell sends them; after a
      // reload it sends again the lines the page may have missed.
      if (run.seen++ < run.skipUntil) return;
      if (typeof event === "string") {
        try {
          event = JSON.parse(event);
        } catch (e) {
          return;
        }
      }
      handleEvent(run, event);
      reportProgress(run);
    }),

    onEngineExit: guard(function (id, status, message) {
      finishRun(id, typeof status === "number" ? status : -1, message);
    }),

    resumeRun: guard(resumeRun),

    onReportSaved: guard(reportSaved),

    onPT: guard(function (text) {
      const t = str(text).trim();
      const lower = t.toLowerCase();
      let running = null;
      if (/^not\b/.test(lower) || lower === "closed" || lower === "stopped") running = false;
      else if (/^running\b/.test(lower) || lower === "open") running = true;
      state.proTools = { text: t, running: running };
      renderProTools();
    }),

    onInstall: guard(function (info) {
      if (Array.isArray(info)) info = info[0];
      if (!info || typeof info !== "object") return;
      state.install = info;
      if (info.simulated === true) state.simulated = true;
      renderInstall();
      renderAbout();
      keepFocus();
    }),

    convertAnyway: guard(function () {
      if (!state.confirmPending) return;
      state.confirmPending = false;
      if (state.run) return;
      startRun("convert", candidates());
    }),

    // Converts every listed session that is not converted yet, without
    // asking. Returns 0 when there is nothing to wait for; otherwise the
    // page posts "idle" once the pass has ended.
    convertAll: guard(function () {
      const paths = candidates();
      if (!paths.length || !bridge()) return 0;
      if (state.run) {
        state.deferred = "convert";
        return -1;
      }
      const id = startRun("convert", paths);
      return id;
    }, 0),
  };

  const restored = restoreKept();
  wire();
  render();
  if (document.hasFocus()) restoreFocus();
  // A page that kept a pass as under way asks the shell how it stands; the
  // shell answers with resumeRun.
  post(state.resume ? { type: "ready", run: state.resume.id } : { type: "ready" });
  // A page that came back with its list settles as after any change.
  if (restored && !state.resume) scheduleIdle();
  post({ type: "installStatus" });
  post({ type: "ptStatus" });
})();
