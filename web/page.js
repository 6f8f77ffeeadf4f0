// The page's own code: opens a file, has the WebAssembly module list it, and
// shows the listing with its symbols linked, a symbols panel and a search.
//
// The listing's text is byte for byte what the command line writes to
// standard output, one character per byte (Latin-1). #listing draws only the
// lines near the screen, with their colours, links and numbers, in a window
// over a space as tall as the whole listing: the page's elements and memory
// stay the same whatever the listing's size.
"use strict";

(function () {
    // The largest file the page reads: the module keeps the image, the listing
    // and a second listing in its memory, and the page the text once more.
    const KMAX_FILE = 64 * 1024 * 1024;
    // The lines drawn above and below the screen, so that a scroll of less
    // than that shows lines already drawn.
    const KWINDOW_MARGIN = 64;
    // A listing of up to this many lines is drawn whole.
    const KWHOLE_LINES = 1000;
    // The tallest space the listing scrolls over, in CSS pixels: browsers
    // stop short of 2^24 (Firefox) or 2^25 (Chromium). A taller listing moves
    // that much faster than its scroll bar.
    const KMAX_SPACE = 8000000;
    // The search takes the text a slice at a time, with the page answering in
    // between.
    const KSEARCH_SLICE = 2 * 1024 * 1024;
    const KSYMBOL_GROUP = 64;
    // Files above this size are listed and shown in several tasks.
    const KSTEP_SIZE = 1024 * 1024;
    // kvruns gives each symbol name in the listing as start, length and id.
    const KRUN = 3;
    // kvlist's results, as parsesource returns them.
    const KSOURCE_OK = 0;
    const KSOURCE_BAD_RECORD = -1;
    // kvtape's result for a tape whose walk stopped short, and what
    // kvtapefiles says of a file.
    const KTAPE_FAULT = 2;
    const KFILE_DATA = 1;
    const KFILE_SOURCE = 2;
    const KFILE_HEADER = 4;
    // kvencode's results, and kvwrap's.
    const KENCODE_OK = 0;
    const KENCODE_ERRORS = 1;
    const KENCODE_BAD_LIKE = 2;
    const KENCODE_TOO_LARGE = 3;
    const KDIAG_ERROR = 0;
    const KWRAP_MESSAGES = {
        1: "the image is larger than a tape block holds (65,533 bytes)",
        2: "the image does not fit in memory from that load address (it would end past 65535)",
        3: "the name has more than 10 bytes",
    };
    // kvreplace's results but KREPLACE_OK, and what it is told to change.
    const KREPLACE_MESSAGES = {
        1: "the tape cannot be read to that file",
        2: "the tape holds no such file",
        3: "the file has a header but no data block",
        4: "the file has no header to hold a name or load address",
        5: "the image is larger than the file's block holds",
        6: "the name has more than 10 bytes",
        7: "the image does not fit in memory from that load address (it would end past 65535)",
    };
    const KREPLACE_NAME = 1;
    const KREPLACE_START = 2;
    const KCONTAINER = {
        1: "the image holds no line records",
        2: "the size of its parts gives no symbol id width of 1 or 2",
        3: "its symbol count does not match its symbol table",
        4: "a line record runs past the start of the image",
    };
    const KPARSER_ERROR = "korvel: error: parser error!!!";
    const KREAD_ERROR = "korvel: error: source file read error!!!";

    const ui = {};
    for (const id of ["image", "status", "tape", "files", "listing", "space", "window", "gutter", "text",
        "save-listing", "edit", "save-image", "save-tape", "find", "search", "find-previous", "find-next",
        "find-count", "goto", "goto-line", "goto-go", "symbol-filter", "symbol-count", "symbols",
        "symbols-panel", "editing", "editor", "caret", "tape-name", "tape-start", "problems", "skip",
        "open-example", "example", "tape-title"]) {
        ui[id] = document.getElementById(id);
    }

    let view = null;  // what is shown: see showlisting
    let tape = null;  // the tape whose files are shown: see showtape
    let opening = 0;  // the number of the latest open; an older one gives way

    const modulepromise = korvelModule();

    // Messages -------------------------------------------------------------

    function status(lines, isError) {
        ui.status.replaceChildren();
        lines.forEach((text, index) => {
            const p = document.createElement("p");
            p.textContent = text;
            if (isError && index === 0) {
                p.className = "error";
            }
            ui.status.append(p);
        });
    }

    const KNUMBER = new Intl.NumberFormat("en");
    const count = (n) => KNUMBER.format(n);
    const plural = (n, one, many) => `${count(n)} ${n === 1 ? one : many}`;
    const hex = (n) => `0x${n.toString(16).toUpperCase()}`;

    // Resolves in a task of its own, after what the browser has waiting.
    function nexttask() {
        return new Promise((resolve) => {
            const channel = new MessageChannel();
            channel.port1.onmessage = resolve;
            channel.port2.postMessage(null);
        });
    }

    // Bytes and text ---------------------------------------------------------

    // One character per byte, the byte's value as its code: a string of one
    // byte a character in the browser's memory, built a slice at a time (an
    // argument list has a limit).
    const KDECODE_SLICE = 32768;
    function latin1(bytes) {
        const parts = [];
        for (let at = 0; at < bytes.length; at += KDECODE_SLICE) {
            parts.push(String.fromCharCode.apply(null, bytes.subarray(at, at + KDECODE_SLICE)));
        }
        return parts.join("");
    }

    function copyout(module, pointer, size) {
        return module.HEAPU8.slice(pointer, pointer + size);
    }

    function cstringlength(module, pointer) {
        return module.HEAPU8.indexOf(0, pointer) - pointer;
    }

    function cstring(module, pointer) {
        return latin1(copyout(module, pointer, cstringlength(module, pointer)));
    }

    // Opening ----------------------------------------------------------------

    // A new open: its number, and the start of its time from the choice to
    // the listing on the screen (for bench/web_bench.js).
    function beginopen() {
        performance.clearMarks();
        performance.clearMeasures();
        performance.mark("korvel-open");
        return ++opening;
    }

    // Whether the edits may go: true when there are none, or the person says
    // so.
    function mayleave() {
        return !haschanges() || window.confirm("The listing has edits that are not saved. Throw them away?");
    }

    // A file refused or unreadable: nothing is shown, so that no action
    // takes the file shown before for this one.
    function refuse(lines) {
        tape = null;
        ui.tape.hidden = true;
        clearview();
        ui.listing.setAttribute("aria-busy", "false");
        status(lines, true);
    }

    async function openfile(file) {
        const number = beginopen();
        if (file.size > KMAX_FILE) {
            refuse([`korvel: error: ${file.name} is too large for this page!!!`,
                `It has ${count(file.size)} bytes; the page lists files of up to 64 MiB ` +
                `(${count(KMAX_FILE)} bytes). The korvel command lists images of up to 4 GiB - 1 bytes. ` +
                "Nothing is open now."]);
            return;
        }
        ui.listing.setAttribute("aria-busy", "true");
        status([`Reading ${file.name}\u2026`]);
        let bytes;
        try {
            bytes = new Uint8Array(await file.arrayBuffer());
        } catch (error) {
            if (number === opening) {
                refuse([KREAD_ERROR, `${file.name}: ${error.message}`]);
            }
            return;
        }
        let module;
        try {
            module = await modulepromise;
        } catch {
            // Said once, when the module failed.
            ui.listing.setAttribute("aria-busy", "false");
            return;
        }
        if (number !== opening) {
            return;
        }
        await openbytes(number, module, file.name, bytes);
    }

    async function openbytes(number, module, name, bytes) {
        if (istape(name, bytes)) {
            showtape(module, name, bytes);
            const first = tape.files.findIndex((each) => each.source);
            if (first >= 0) {
                await showfile(number, module, first);
            } else {
                shownothing();
                ui.listing.setAttribute("aria-busy", "false");
            }
            return;
        }
        if (KFIND_NAME.test(name) && showfound(module, name, bytes)) {
            await showfile(number, module, 0);
            return;
        }
        tape = null;
        ui.tape.hidden = true;
        await showbytes(number, module, { title: name, save: basename(name), bytes });
    }

    // Disks, file sets, snapshots and .pzx tapes: their images are found as
    // korvel-find finds them.
    const KFIND_NAME = /\.(trd|scl|dsk|sna|z80|szx|pzx|[$!][a-z])$/i;
    const KFOUND_FIELDS = 9;

    // Searches a file with the module and lists the images found in #files,
    // as a tape's files are listed; false when there are none.
    function showfound(module, name, bytes) {
        module.HEAPU8.set(bytes, module._kvimage(bytes.length));
        const encodedname = new TextEncoder().encode(name);
        module.HEAPU8.set(encodedname, module._kvfindname(encodedname.length));
        const found = module._kvfind();
        if (found === 0) {
            return false;
        }
        const fields = latin1(copyout(module, module._kvfoundtable(), module._kvfoundtablesize())).split("\0");
        const files = [];
        for (let k = 0; k < found; ++k) {
            const [locator, how, title, type, start, check, length] = fields.slice(KFOUND_FIELDS * k, KFOUND_FIELDS * (k + 1));
            files.push({
                n: String(k + 1), name: title === "" ? locator.slice(locator.lastIndexOf(name) + name.length) : title,
                type: type === "" ? how : type, length, start: start === "" ? "-" : start, check: check === "" ? "-" : check,
                image: "zeb", hasdata: true, source: true, header: false, warnings: [], locator,
            });
        }
        const warnings = cstring(module, module._kvfindwarnings()).split("\n").slice(0, -1);
        tape = { kind: "found", name, bytes, files, fault: "", warnings, current: -1 };
        showrows(`Images found in ${name}`);
        return true;
    }

    // Lists a file's bytes and shows the listing. A large file is taken in
    // steps, with the page answering in between; a newer open ends an older
    // one at its next step.
    async function showbytes(number, module, file) {
        const large = file.bytes.length > KSTEP_SIZE;
        const stale = async () => {
            if (large) {
                await nexttask();
            }
            return number !== opening;
        };
        if (large) {
            status([`Listing ${file.title}\u2026`]);
        }
        if (await stale()) {
            return;
        }
        performance.mark("korvel-read");
        file.listed = listimage(module, file.bytes);
        if (await stale()) {
            return;
        }
        markimage(module, file.listed);
        performance.measure("korvel-listed", "korvel-read");
        if (await stale()) {
            return;
        }
        file.found = findlines(file.listed);
        if (await stale()) {
            return;
        }
        showlisting(file);
        ui.listing.setAttribute("aria-busy", "false");
        // Shown once the next frame, which draws what was just built, has
        // been painted: a message posted from its animation callback is
        // handled after the frame's paint.
        requestAnimationFrame(async () => {
            await nexttask();
            if (number === opening) {
                performance.measure("korvel-shown", "korvel-open");
            }
        });
    }

    // Tapes ----------------------------------------------------------------

    // A .tzx starts with its mark.
    const istzx = (bytes) => [..."ZXTape!"].every((c, i) => bytes[i] === c.charCodeAt(0));

    // A tape by its name, or by that mark.
    function istape(name, bytes) {
        return /\.(tap|tzx)$/i.test(name) || istzx(bytes);
    }

    const KFILE_TITLES = { n: "N", name: "name", type: "type", length: "length", start: "start",
        check: "checksums", image: "image" };

    // Walks a tape with the module and lists its files in #files, one row
    // each, as korvel-tape list has them.
    function showtape(module, name, bytes) {
        const at = module._kvimage(bytes.length);
        module.HEAPU8.set(bytes, at);
        const faulted = module._kvtape() === KTAPE_FAULT;
        const lines = latin1(copyout(module, module._kvtapelist(), cstringlength(module, module._kvtapelist())))
            .split("\n").slice(1, -1);
        const places = new Uint32Array(module.HEAPU8.buffer, module._kvtapefiles(), 3 * module._kvtapefilecount());
        const fault = faulted ? cstring(module, module._kvtapefault()) : "";
        const files = lines.map((line, index) => {
            // Only the name can be empty, a name of spaces alone.
            const fields = line.trim().split(/ +/);
            if (fields.length === 8) {
                fields.splice(4, 0, "");
            }
            const [n, , , type, title, length, start, check, image] = fields;
            return {
                n, type, name: title, length, start, check, image,
                data: places[3 * index], size: places[3 * index + 1],
                hasdata: (places[3 * index + 2] & KFILE_DATA) !== 0,
                source: (places[3 * index + 2] & KFILE_SOURCE) !== 0,
                header: (places[3 * index + 2] & KFILE_HEADER) !== 0,
                warnings: cstring(module, module._kvtapewarnings(index)).split("\n").slice(0, -1),
            };
        });
        tape = { kind: "tape", name, bytes, files, fault, warnings: [], current: -1 };
        showrows("Files on the tape");
    }

    // The rows of tape.files, one a file.
    function showrows(title) {
        ui["tape-title"].textContent = title;
        const items = document.createDocumentFragment();
        tape.files.forEach((file, index) => {
            const item = document.createElement("li");
            const button = document.createElement("button");
            button.type = "button";
            button.className = "file";
            button.dataset.file = String(index);
            button.disabled = !file.hasdata;
            // The rows are one stop of Tab, the arrows move among them.
            button.tabIndex = -1;
            // The row's name is its text, the cells apart by blanks; on a
            // narrow screen each cell shows its column's title.
            for (const [field, text] of [["n", file.n], ["name", file.name], ["type", file.type],
                ["length", file.length], ["start", file.start], ["check", file.check], ["image", file.image]]) {
                const cell = document.createElement("span");
                cell.className = field;
                cell.dataset.title = KFILE_TITLES[field];
                cell.textContent = text;
                button.append(cell, " ");
            }
            item.append(button);
            items.append(item);
        });
        ui.files.replaceChildren(items);
        const first = ui.files.querySelector("button:enabled");
        if (first !== null) {
            first.tabIndex = 0;
        }
        ui.tape.hidden = false;
    }

    async function showfile(number, module, index) {
        const file = tape.files[index];
        tape.current = index;
        for (const button of ui.files.querySelectorAll("button")) {
            const current = Number(button.dataset.file) === index;
            button.setAttribute("aria-current", String(current));
            button.tabIndex = current ? 0 : -1;
        }
        const label = file.name === "" || file.name === "-" ? "" : ` (${file.name})`;
        let bytes;
        if (tape.kind === "found") {
            // Taken out of the file anew: the module keeps one file at a time.
            module.HEAPU8.set(tape.bytes, module._kvimage(tape.bytes.length));
            bytes = module._kvresolve(index) ? copyout(module, module._kvresolved(), module._kvresolvedsize()) : new Uint8Array(0);
        } else {
            bytes = tape.bytes.subarray(file.data, file.data + file.size);
        }
        await showbytes(number, module, {
            title: tape.kind === "found" ? file.locator : `${tape.name}, file ${file.n}${label}`,
            save: `${basename(tape.name)}-${file.n}`,
            bytes,
        });
    }

    ui.files.addEventListener("keydown", (event) => {
        const moves = { ArrowDown: 1, ArrowUp: -1, Home: -Infinity, End: Infinity };
        const button = event.target.closest("button");
        if (moves[event.key] === undefined || button === null) {
            return;
        }
        event.preventDefault();
        const rows = [...ui.files.querySelectorAll("button:enabled")];
        const at = rows.indexOf(button);
        const next = rows[Math.min(Math.max(at + moves[event.key], 0), rows.length - 1)];
        button.tabIndex = -1;
        next.tabIndex = 0;
        next.focus();
    });

    ui.files.addEventListener("click", async (event) => {
        const button = event.target.closest("button");
        if (button === null || tape === null || !mayleave()) {
            return;
        }
        const number = beginopen();
        ui.listing.setAttribute("aria-busy", "true");
        await showfile(number, await modulepromise, Number(button.dataset.file));
    });

    // Lists an image with the module: the listing's text, the table's names
    // and where the listing stopped.
    function listimage(module, bytes) {
        const at = module._kvimage(bytes.length);
        module.HEAPU8.set(bytes, at);
        const result = module._kvlist();
        const text = latin1(module.HEAPU8.subarray(module._kvtext(), module._kvtext() + module._kvtextsize()));
        const names = latin1(copyout(module, module._kvnames(), module._kvnamessize())).split("\0");
        names.pop();
        const stopped = module._kvstopped();
        return { result, text, names, stopped: result === KSOURCE_BAD_RECORD ? stopped : -1, record: module._kvrecord() };
    }

    // The symbol names' places in the listing that listimage made, in a task
    // of their own; the module's copies are let go once taken.
    function markimage(module, listed) {
        module._kvmark();
        listed.runs = new Uint32Array(module.HEAPU8.buffer, module._kvruns(), KRUN * module._kvruncount()).slice();
        module._kvrelease();
    }

    // The view -------------------------------------------------------------

    // Where each line starts, and one past the last line.
    function linestarts(text) {
        const starts = [0];
        for (let at = text.indexOf("\n"); at >= 0; at = text.indexOf("\n", at + 1)) {
            starts.push(at + 1);
        }
        if (starts[starts.length - 1] === text.length) {
            starts.pop();
        }
        return { starts: Uint32Array.from(starts), lines: starts.length };
    }

    // The last index i with aSorted[i] <= aValue, aSorted ascending.
    function floorindex(aSorted, aValue, aStep = 1) {
        let low = 0;
        let high = aSorted.length / aStep - 1;
        while (low < high) {
            const middle = (low + high + 1) >> 1;
            if (aSorted[middle * aStep] <= aValue) {
                low = middle;
            } else {
                high = middle - 1;
            }
        }
        return low;
    }

    // Each distinct name of the table: the line of its first label and the
    // number and first line of its other appearances. byid[id] is the name's
    // entry for the first id of each name, which is the id a run names.
    function findsymbols(listed, starts) {
        const symbols = new Map();
        const byid = [];
        listed.names.forEach((name, index) => {
            if (!symbols.has(name) && name !== "!!MissingSymbol!!") {
                const symbol = { name, label: -1, first: -1, uses: 0 };
                symbols.set(name, symbol);
                byid[index + 1] = symbol;
            }
        });
        const runs = listed.runs;
        let line = 0;
        for (let k = 0; k < runs.length; k += KRUN) {
            while (line + 1 < starts.length && starts[line + 1] <= runs[k]) {
                ++line;
            }
            const symbol = byid[runs[k + 2]];
            if (symbol === undefined) {
                continue;
            }
            if (runs[k] === starts[line]) {
                if (symbol.label < 0) {
                    symbol.label = line;
                }
            } else {
                symbol.uses += 1;
                if (symbol.first < 0) {
                    symbol.first = line;
                }
            }
        }
        return { symbols, byid };
    }

    // The lines of a listing and its symbols.
    function findlines(listed) {
        const { starts, lines } = linestarts(listed.text);
        return { starts, lines, ...findsymbols(listed, starts) };
    }

    // The controls that act on a listing shown.
    const KLISTING_CONTROLS = ["save-listing", "edit", "save-image", "save-tape", "search", "find-previous",
        "find-next", "goto-line", "goto-go", "symbol-filter"];

    // Shows a file's listing: file.title names it in messages, and a saved
    // listing is file.save with .asm after it.
    function showlisting(file) {
        const { title, save, bytes, listed, found } = file;
        const { lines } = found;
        view = { title, save, bytes, listed, ...found, first: 0, last: 0, landed: -1, hits: null, hit: -1,
            lineheight: lineheight(), open: opening };
        ui.text.classList.remove("stopped");
        ui.listing.style.setProperty("--gutter", `${String(Math.max(lines, 1)).length}ch`);
        ui.window.hidden = false;
        ui.example.hidden = true;
        sizespace();
        ui.listing.scrollTop = 0;
        ui.listing.scrollLeft = 0;
        placewindow(true);

        for (const id of KLISTING_CONTROLS) {
            ui[id].disabled = false;
        }
        stopediting();
        ui.problems.replaceChildren();
        ui["symbol-filter"].value = "";
        filltapefields();
        showsymbols();
        findall();
        reportlisting(listed, lines, bytes.length);
        reporttape();
    }

    // Nothing shown: a tape of which no file is listed, or a file refused.
    function clearview() {
        view = null;
        searching += 1;
        ui.window.hidden = true;
        ui.gutter.textContent = "";
        ui.text.replaceChildren();
        ui.text.classList.remove("stopped");
        ui.space.style.height = "0";
        ui.symbols.replaceChildren();
        ui["symbol-count"].textContent = "";
        ui["find-count"].textContent = "";
        highlight(null);
        for (const id of KLISTING_CONTROLS) {
            ui[id].disabled = true;
        }
        stopediting();
        ui.editor.value = "";
        ui.problems.replaceChildren();
    }

    function shownothing() {
        clearview();
        const files = tape.files.length;
        status([`${tape.name}: ${plural(files, "file", "files")}, ${files === 1 ? "which does not pass" : "none of which passes"} ` +
            `the image check${files === 0 ? "" : "; choose one to list it all the same"}.`]);
        reporttape();
    }

    // The checksum warnings of the file shown, and why the walk over the tape
    // stopped short, as korvel-tape says them.
    function reporttape() {
        if (tape !== null && tape.current >= 0 && view !== null) {
            for (const warning of tape.files[tape.current].warnings) {
                const p = document.createElement("p");
                p.className = "warning";
                p.textContent = `korvel-tape: warning: ${tape.name}: ${warning}`;
                ui.status.append(p);
            }
        }
        for (const warning of tape?.warnings ?? []) {
            const p = document.createElement("p");
            p.className = "warning";
            p.textContent = `korvel-find: ${warning}`;
            ui.status.append(p);
        }
        if (tape !== null && tape.fault !== "") {
            const p = document.createElement("p");
            p.className = "error";
            p.textContent = `korvel-tape: error: ${tape.name}: ${tape.fault}`;
            ui.status.append(p);
        }
    }

    function lineheight() {
        return parseFloat(getComputedStyle(ui.listing).lineHeight) || 20;
    }

    function reportlisting(listed, lines, size) {
        const name = view.title;
        const listedlines = `${plural(lines, "line", "lines")} listed`;
        if (listed.result === KSOURCE_OK) {
            status([`${name}: ${listedlines}, ${plural(view.symbols.size, "symbol", "symbols")}.`]);
        } else if (listed.result === KSOURCE_BAD_RECORD) {
            const before = listed.record - 1;
            status([KPARSER_ERROR,
                `${name}: the listing stopped at line record ${count(listed.record)}, a malformed ` +
                `record whose header byte is at offset ${count(listed.stopped)} (${hex(listed.stopped)}) ` +
                `of the image's ${count(size)} bytes; the ${plural(before, "record", "records")} ` +
                `before it ${before === 1 ? "is" : "are"} listed.`], true);
        } else {
            status([KPARSER_ERROR,
                `${name}: nothing listed: ${KCONTAINER[listed.result] ?? `result ${listed.result}`} ` +
                `(${count(size)} bytes).`], true);
        }
    }

    // Drawing lines --------------------------------------------------------

    const KESCAPE = { "&": "&amp;", "<": "&lt;", ">": "&gt;" };

    // Text as HTML. A byte without a glyph of its own (C0, DEL, C1) is shown
    // as its two hexadecimal digits, in an element of its own that gets the
    // byte as its text once parsed: the HTML parser would turn a CR into an
    // LF, drop a NUL and read C1 references as Windows-1252.
    function html(text) {
        return text.replace(/[&<>\x00-\x08\x0b-\x1f\x7f-\x9f]/g, (c) => {
            const escaped = KESCAPE[c];
            if (escaped !== undefined) {
                return escaped;
            }
            const digits = c.charCodeAt(0).toString(16).padStart(2, "0");
            return `<span class="ctl" data-c="${digits}"></span>`;
        });
    }

    // Gives each byte that html() left out its place in the text.
    function fillbytes(element) {
        for (const byte of element.querySelectorAll(".ctl")) {
            byte.textContent = String.fromCharCode(parseInt(byte.dataset.c, 16));
        }
    }

    function span(text, className) {
        return text === "" ? "" : `<span class="${className}">${html(text)}</span>`;
    }

    // Colours the instruction part of a line, from its first tab to its
    // comment: the mnemonic, and the strings and numbers of the operands. The
    // symbols in it come as placeholders \u0001k\u0002, k their run index.
    const KOPERAND = /('[^'\n\u0001]*'|"[^"\n\u0001]*")|(#[0-9a-f]+\b|%[01]{8}\b|\b[0-9]+\b)|\u0001(\d+)\u0002/g;

    function drawline(line, lineindex, linestart, runs) {
        // The label's run is drawn as the label; every other run becomes a
        // placeholder, which the operand pass turns into a link.
        let label = "";
        let body = "";
        let at = 0;
        for (const k of runs) {
            const start = view.listed.runs[KRUN * k] - linestart;
            const length = view.listed.runs[KRUN * k + 1];
            if (start === 0) {
                label = labelhtml(line.substr(0, length), lineindex);
            } else {
                body += `${line.slice(at, start)}\u0001${k}\u0002`;
            }
            at = start + length;
        }
        body += line.slice(at);
        // The label of id 0 or of an empty name is no symbol's.
        const unnamed = label === "" ? /^(\$|!!MissingSymbol!!)(?=\t)/.exec(body) : null;
        if (unnamed !== null) {
            label = span(unnamed[1], "label");
            body = body.slice(unnamed[1].length);
        }
        // A comment alone at the start of its line.
        if (label === "" && body[0] === ";") {
            return span(body, "comment");
        }
        if (body !== "" && body[0] !== "\t") {
            // A text line, or the dump of a record of an unknown kind; neither
            // holds a symbol but its label.
            const dump = label === "" && /^(\?\?\?\?|\?BLK|\?END):/.test(body);
            return label + (dump ? span(body, "dump") : html(body));
        }
        const comment = body.indexOf("\t;");
        const code = comment < 0 ? body : body.slice(0, comment + 1);
        const parts = /^(\t*)([^\t]*)(\t?)(.*)$/s.exec(code);
        return label + parts[1] + span(parts[2], "mnemonic") + parts[3] + operandhtml(parts[4]) +
            (comment < 0 ? "" : span(body.slice(comment + 1), "comment"));
    }

    function operandhtml(text) {
        let out = "";
        let at = 0;
        KOPERAND.lastIndex = 0;
        for (let match = KOPERAND.exec(text); match !== null; match = KOPERAND.exec(text)) {
            out += html(text.slice(at, match.index));
            if (match[1] !== undefined) {
                out += span(match[1], "string");
            } else if (match[2] !== undefined) {
                out += span(match[2], "number");
            } else {
                out += symbolhtml(Number(match[3]));
            }
            at = KOPERAND.lastIndex;
        }
        return out + html(text.slice(at));
    }

    function labelhtml(name, lineindex) {
        return `<span class="label" id="L${lineindex + 1}" tabindex="-1">${html(name)}</span>`;
    }

    function symbolhtml(k) {
        const runs = view.listed.runs;
        const name = view.listed.text.substr(runs[KRUN * k], runs[KRUN * k + 1]);
        const symbol = view.byid[runs[KRUN * k + 2]];
        if (symbol === undefined || symbol.label < 0) {
            return span(name, "sym");
        }
        // Out of the Tab order, which would otherwise pass every link on
        // the screen: the names panel leads to the same labels in a few keys.
        return `<a class="sym" href="#L${symbol.label + 1}" tabindex="-1">${html(name)}</a>`;
    }

    // The HTML of lines aFirst to aLast (not included).
    function lineshtml(aFirst, aLast) {
        const { starts, listed } = view;
        const runs = listed.runs;
        const runcount = runs.length / KRUN;
        const from = starts[aFirst];
        let k = runs.length === 0 ? 0 : floorindex(runs, from, KRUN);
        while (k < runcount && runs[KRUN * k] < from) {
            ++k;
        }
        const out = [];
        for (let index = aFirst; index < aLast; ++index) {
            const start = starts[index];
            const end = lineend(index);
            const withbreak = listed.text.slice(start, end);
            const line = withbreak.endsWith("\n") ? withbreak.slice(0, -1) : withbreak;
            // The runs that lie wholly in this line.
            const inline = [];
            for (; k < runcount && runs[KRUN * k] < end; ++k) {
                if (runs[KRUN * k] + runs[KRUN * k + 1] <= start + line.length) {
                    inline.push(k);
                }
            }
            const cut = listed.stopped >= 0 && index === view.lines - 1 && line.length === withbreak.length;
            const landed = index === view.landed ? " landed" : "";
            out.push(`<span class="l${cut ? " cut" : ""}${landed}">`, drawline(line, index, start, inline),
                line.length === withbreak.length ? "" : "\n", "</span>");
        }
        return out.join("");
    }

    // The space's height: the lines', and the mark of a listing that
    // stopped, up to KMAX_SPACE.
    function sizespace() {
        const { listed } = view;
        // A listing that stopped on a record that wrote nothing ends in a
        // whole line; the mark then stands after it, a line of its own.
        view.mark = listed.stopped >= 0 && listed.text.endsWith("\n") ? 1 : 0;
        view.height = (view.lines + view.mark) * view.lineheight;
        ui.space.style.height = `${Math.min(view.height, KMAX_SPACE)}px`;
    }

    // How far the listing's content moves for one pixel of scrolling.
    function scrollratio() {
        const screen = ui.listing.clientHeight;
        const space = Math.min(view.height, KMAX_SPACE);
        return view.height > KMAX_SPACE && space > screen ? (view.height - screen) / (space - screen) : 1;
    }

    // Draws the lines that the screen shows and those near it, when they are
    // not drawn yet, and puts the window where they belong.
    function placewindow(aRedraw) {
        const height = view.lineheight;
        const screen = ui.listing.clientHeight;
        const top = ui.listing.scrollTop * scrollratio();
        const first = Math.min(Math.floor(top / height), Math.max(view.lines - 1, 0));
        const last = Math.min(Math.ceil((top + screen) / height), view.lines);
        if (aRedraw || first < view.first || last > view.last) {
            const whole = view.lines <= KWHOLE_LINES;
            view.first = whole ? 0 : Math.max(first - KWINDOW_MARGIN, 0);
            view.last = whole ? view.lines : Math.min(last + KWINDOW_MARGIN, view.lines);
            drawwindow();
        }
        ui.window.style.top = `${ui.listing.scrollTop - top + view.first * height}px`;
    }

    function drawwindow() {
        const { first, last } = view;
        const numbers = [];
        for (let n = first + 1; n <= last; ++n) {
            numbers.push(n);
        }
        ui.gutter.textContent = numbers.join("\n");
        ui.text.innerHTML = lineshtml(first, last);
        ui.text.classList.toggle("stopped", view.mark === 1 && last === view.lines);
        fillbytes(ui.text);
        showhit();
    }

    ui.listing.addEventListener("scroll", () => {
        if (view !== null) {
            placewindow(false);
        }
    }, { passive: true });
    new ResizeObserver(() => {
        if (view !== null) {
            view.lineheight = lineheight();
            sizespace();
            placewindow(true);
        }
    }).observe(ui.listing);

    // Where a place in the drawn lines stands in the listing's text, or null
    // for a place outside them.
    function textoffset(node, offset) {
        if (node === ui.text) {
            return offset < view.last - view.first ? view.starts[view.first + offset] : lineend(view.last - 1);
        }
        const line = (node instanceof Element ? node : node.parentElement)?.closest(".l");
        if (line === null || line === undefined || line.parentElement !== ui.text) {
            return null;
        }
        const index = view.first + [...ui.text.children].indexOf(line);
        const before = document.createRange();
        before.setStart(line, 0);
        before.setEnd(node, offset);
        // A range's text is its text nodes' data, as the listing has it.
        return view.starts[index] + before.toString().length;
    }

    function lineend(index) {
        return index + 1 < view.lines ? view.starts[index + 1] : view.listed.text.length;
    }

    // A copy takes the listing's own text of the selection: a browser may
    // leave out the newline that ends it.
    ui.listing.addEventListener("copy", (event) => {
        const selection = getSelection();
        if (view === null || selection.rangeCount === 0 || event.clipboardData === null) {
            return;
        }
        const range = selection.getRangeAt(0);
        const start = textoffset(range.startContainer, range.startOffset);
        const end = textoffset(range.endContainer, range.endOffset);
        if (start !== null && end !== null && start < end) {
            event.clipboardData.setData("text/plain", view.listed.text.slice(start, end));
            event.preventDefault();
        }
    });

    // The element of a line, drawn, or null when it is not.
    function lineelement(index) {
        return index >= view.first && index < view.last ? ui.text.children[index - view.first] : null;
    }

    // The line at the top of the screen.
    function topline() {
        return Math.floor(ui.listing.scrollTop * scrollratio() / view.lineheight);
    }

    // Scrolls so that line aIndex stands in the middle of the screen (or at
    // its top), and draws it.
    function scrolltoline(aIndex, aCentre) {
        const height = view.lineheight;
        const screen = ui.listing.clientHeight;
        const top = aCentre ? aIndex * height + height / 2 - screen / 2 : aIndex * height;
        ui.listing.scrollTop = Math.max(top, 0) / scrollratio();
        placewindow(false);
    }

    // Going to a line: it is drawn, scrolled to the middle and marked; while
    // the listing is edited, the caret goes to that line of the text.
    function landon(index, focus) {
        if (editing()) {
            caretto(index + 1, 1);
            return null;
        }
        view.landed = index;
        for (const old of ui.text.querySelectorAll(".l.landed")) {
            old.classList.remove("landed");
        }
        scrolltoline(index, true);
        const line = lineelement(index);
        line.classList.add("landed");
        const label = line.querySelector(".label");
        if (focus) {
            (label ?? ui.listing).focus({ preventScroll: true });
        }
        return line;
    }

    // A jump that Back returns from: the line at the top of the screen (and
    // the line marked) before it are kept in the current history entry, the
    // line jumped to in a new one.
    function jump(index) {
        if (editing()) {
            caretto(index + 1, 1);
            return;
        }
        history.replaceState({ open: view.open, top: topline(), landed: view.landed }, "");
        landon(index, true);
        // No fragment in the address, which a browser would scroll to by
        // itself on Back.
        history.pushState({ open: view.open, landed: index }, "");
    }

    history.scrollRestoration = "manual";
    window.addEventListener("popstate", (event) => {
        const state = event.state;
        if (view === null || state === null || state.open !== view.open || editing()) {
            return;
        }
        if (state.top === undefined) {
            landon(state.landed, true);
            return;
        }
        view.landed = state.landed;
        scrolltoline(state.top, false);
        placewindow(true);
        const label = lineelement(view.landed)?.querySelector(".label");
        (label ?? ui.listing).focus({ preventScroll: true });
    });

    ui.listing.addEventListener("click", (event) => {
        const link = event.target.closest("a.sym");
        if (link === null || view === null) {
            return;
        }
        event.preventDefault();
        jump(Number(link.getAttribute("href").slice(2)) - 1);
    });

    // The symbols panel ------------------------------------------------------

    // The names in groups, each drawn when it first comes near the panel's
    // visible part: a table may hold thousands. The list is one stop of Tab,
    // the arrow keys move in it.
    function showsymbols() {
        const filter = ui["symbol-filter"].value.toLowerCase();
        view.sorted ??= [...view.symbols.values()].sort((a, b) => (a.name < b.name ? -1 : a.name > b.name ? 1 : 0));
        const all = view.sorted;
        const shown = filter === "" ? all : all.filter((symbol) => symbol.name.toLowerCase().includes(filter));
        view.shown = shown;
        view.symbolfocus = 0;
        groupobserver.disconnect();
        const groups = document.createDocumentFragment();
        for (let first = 0; first < shown.length; first += KSYMBOL_GROUP) {
            const group = document.createElement("div");
            group.className = "group";
            group.setAttribute("role", "none");
            group.korvelFirst = first;
            group.korvelSymbols = shown.slice(first, first + KSYMBOL_GROUP);
            group.style.setProperty("--items", String(group.korvelSymbols.length));
            groups.append(group);
        }
        ui.symbols.replaceChildren(groups);
        ui.symbols.scrollTop = 0;
        for (const [index, group] of [...ui.symbols.children].entries()) {
            if (index < 2) {
                drawgroup(group);
            } else {
                groupobserver.observe(group);
            }
        }
        ui["symbol-count"].textContent = filter === ""
            ? plural(all.length, "name", "names")
            : `${count(shown.length)} of ${plural(all.length, "name", "names")}`;
    }

    function drawgroup(group) {
        if (group.korvelDrawn) {
            return;
        }
        group.korvelDrawn = true;
        groupobserver.unobserve(group);
        const items = [];
        for (const [offset, symbol] of group.korvelSymbols.entries()) {
            const uses = plural(symbol.uses, "use", "uses");
            const index = group.korvelFirst + offset;
            const stop = `tabindex="${index === view.symbolfocus ? 0 : -1}" data-i="${index}"`;
            let button;
            let where;
            if (symbol.label >= 0) {
                button = `<button type="button" ${stop} data-line="${symbol.label}">`;
                where = `line ${count(symbol.label + 1)}, ${uses}`;
            } else if (symbol.first >= 0) {
                button = `<button type="button" ${stop} data-line="${symbol.first}">`;
                where = `no label, ${uses}, first on line ${count(symbol.first + 1)}`;
            } else {
                // Focusable still, so that the arrow keys pass over it.
                button = `<button type="button" ${stop} aria-disabled="true">`;
                where = "no label, no uses";
            }
            items.push(`<div role="listitem">${button}${html(symbol.name)}</button>` +
                `<span class="where">${where}</span></div>`);
        }
        group.innerHTML = items.join("");
        fillbytes(group);
    }

    const groupobserver = new IntersectionObserver((entries) => {
        for (const entry of entries) {
            if (entry.isIntersecting) {
                drawgroup(entry.target);
            }
        }
    }, { root: ui.symbols, rootMargin: "400% 0px" });

    // The button of the aIndex-th name shown, its group drawn.
    function symbolbutton(aIndex) {
        const group = ui.symbols.children[Math.floor(aIndex / KSYMBOL_GROUP)];
        drawgroup(group);
        return group.children[aIndex % KSYMBOL_GROUP].querySelector("button");
    }

    ui.symbols.addEventListener("keydown", (event) => {
        const moves = { ArrowDown: 1, ArrowUp: -1, PageDown: 10, PageUp: -10, Home: -Infinity, End: Infinity };
        const button = event.target.closest("button");
        if (moves[event.key] === undefined || button === null || view.shown.length === 0) {
            return;
        }
        event.preventDefault();
        const index = Math.min(Math.max(Number(button.dataset.i) + moves[event.key], 0), view.shown.length - 1);
        button.tabIndex = -1;
        view.symbolfocus = index;
        const next = symbolbutton(index);
        next.tabIndex = 0;
        next.focus();
    });

    ui["symbol-filter"].addEventListener("input", () => {
        if (view !== null) {
            showsymbols();
        }
    });
    // Enter opens the first name shown that has a line.
    ui["symbol-filter"].addEventListener("keydown", (event) => {
        if (event.key !== "Enter" || view === null) {
            return;
        }
        event.preventDefault();
        const index = view.shown.findIndex((symbol) => symbol.label >= 0 || symbol.first >= 0);
        if (index >= 0) {
            const symbol = view.shown[index];
            jump(symbol.label >= 0 ? symbol.label : symbol.first);
        }
    });
    ui.symbols.addEventListener("click", (event) => {
        const button = event.target.closest("button");
        if (button !== null && button.dataset.line !== undefined) {
            jump(Number(button.dataset.line));
        }
    });

    // Search ---------------------------------------------------------------

    // The query as a pattern: its characters as they are, but for case, and
    // any run of blanks for any run of tabs and spaces.
    function querypattern(query) {
        const parts = query.split(/[ \t]+/).map((part) => part.replace(/[\\^$.*+?()[\]{}|]/g, "\\$&"));
        return parts.join("[ \t]+");
    }

    // The number of the latest search; an older one gives way.
    let searching = 0;

    // Finds every match in the listing, a slice at a time, each slice ended
    // at a line's end (no match runs past one). The matches found so far can
    // be stepped through while the rest are sought.
    async function findall() {
        const number = ++searching;
        const query = ui.search.value;
        view.hits = { starts: [], lengths: [], done: false };
        view.hit = -1;
        highlight(null);
        const text = view.listed.text;
        if (query.trim() === "" && !/[ \t]/.test(query)) {
            view.hits.done = true;
            showcount();
            return;
        }
        const pattern = new RegExp(querypattern(query), "gi");
        const hits = view.hits;
        for (let from = 0; from < text.length;) {
            let to = Math.min(from + KSEARCH_SLICE, text.length);
            const end = text.indexOf("\n", to);
            to = to === text.length || end < 0 ? text.length : end;
            const slice = text.slice(from, to);
            pattern.lastIndex = 0;
            for (let match = pattern.exec(slice); match !== null; match = pattern.exec(slice)) {
                if (match[0].length === 0) {
                    pattern.lastIndex += 1;
                    continue;
                }
                hits.starts.push(from + match.index);
                hits.lengths.push(match[0].length);
            }
            from = to;
            if (from < text.length) {
                showcount();
                await nexttask();
                if (number !== searching) {
                    return;
                }
            }
        }
        hits.done = true;
        showcount();
    }

    function showcount() {
        const hits = view.hits.starts.length;
        const more = view.hits.done ? "" : " so far\u2026";
        ui["find-count"].textContent = ui.search.value === "" ? ""
            : hits === 0 ? (view.hits.done ? "no match" : "searching\u2026")
                : view.hit < 0 ? `${plural(hits, "match", "matches")}${more}`
                    : `${count(view.hit + 1)} of ${count(hits)}${more}`;
    }

    function highlight(range) {
        if (typeof CSS !== "undefined" && CSS.highlights !== undefined) {
            if (range === null) {
                CSS.highlights.delete("hit");
            } else {
                CSS.highlights.set("hit", new Highlight(range));
            }
        }
    }

    // The range of the text from aStart to aEnd, both in the element's text.
    function textrange(element, aStart, aEnd) {
        const walker = document.createTreeWalker(element, NodeFilter.SHOW_TEXT);
        const range = document.createRange();
        let offset = 0;
        let started = false;
        for (let node = walker.nextNode(); node !== null; node = walker.nextNode()) {
            const length = node.data.length;
            if (!started && aStart < offset + length) {
                range.setStart(node, aStart - offset);
                started = true;
            }
            if (started && aEnd <= offset + length) {
                range.setEnd(node, aEnd - offset);
                return range;
            }
            offset += length;
        }
        return null;
    }

    // While the listing is edited, the search steps through the text being
    // edited, from the caret on, round to the start past its end.
    function stepeditor(direction) {
        const text = ui.editor.value;
        const query = ui.search.value;
        if (query === "") {
            return;
        }
        const pattern = new RegExp(querypattern(query), "gi");
        const found = [];
        for (let match = pattern.exec(text); match !== null; match = pattern.exec(text)) {
            if (match[0].length === 0) {
                pattern.lastIndex += 1;
            } else {
                found.push([match.index, match[0].length]);
            }
        }
        ui["find-count"].textContent = found.length === 0 ? "no match" : "";
        if (found.length === 0) {
            return;
        }
        const caret = direction > 0 ? ui.editor.selectionEnd : ui.editor.selectionStart;
        const next = direction > 0 ? found.find(([at]) => at >= caret) ?? found[0]
            : found.findLast(([at]) => at < caret) ?? found[found.length - 1];
        ui.editor.focus();
        ui.editor.setSelectionRange(next[0], next[0] + next[1]);
        showcaret();
        ui.search.focus();
    }

    // Highlights the current match, when its line is drawn.
    function showhit() {
        if (view.hits === null || view.hit < 0) {
            return;
        }
        const at = view.hits.starts[view.hit];
        const index = floorindex(view.starts, at);
        const line = lineelement(index);
        const range = line === null ? null
            : textrange(line, at - view.starts[index], at - view.starts[index] + view.hits.lengths[view.hit]);
        highlight(range);
        return range;
    }

    function step(direction) {
        if (editing()) {
            stepeditor(direction);
            return;
        }
        if (view === null || view.hits.starts.length === 0) {
            return;
        }
        const hits = view.hits.starts.length;
        view.hit = view.hit < 0 ? (direction > 0 ? 0 : hits - 1) : (view.hit + direction + hits) % hits;
        const index = floorindex(view.starts, view.hits.starts[view.hit]);
        landon(index, false);
        const range = showhit();
        if (range !== null) {
            const box = range.getBoundingClientRect();
            const frame = ui.listing.getBoundingClientRect();
            if (box.right > frame.right || box.left < frame.left) {
                ui.listing.scrollLeft += box.left - frame.left - frame.width / 3;
            }
        }
        showcount();
    }

    ui.search.addEventListener("input", () => {
        if (view !== null) {
            findall();
        }
    });
    ui.find.addEventListener("submit", (event) => {
        event.preventDefault();
        step(1);
    });
    ui.search.addEventListener("keydown", (event) => {
        if (event.key === "Enter" && event.shiftKey) {
            event.preventDefault();
            step(-1);
        }
    });
    ui["find-previous"].addEventListener("click", () => step(-1));

    // Editing --------------------------------------------------------------

    // The editor holds the listing's characters as they are but the carriage
    // return, which a text area would turn into a newline.
    const KCR_SHOWN = "\u21B5";
    const toeditor = (text) => text.replaceAll("\r", KCR_SHOWN);
    const fromeditor = (text) => text.replaceAll(KCR_SHOWN, "\r");

    const editing = () => view !== null && !ui.editing.hidden;

    // The text as edited, or null when it is the listing's.
    function editedtext() {
        return view.edited === undefined || view.edited === null || view.edited === view.listed.text
            ? null : view.edited;
    }

    // Whether there are edits that no save has taken: view.unsaved stays
    // set on the listing shown of an edited text.
    function haschanges() {
        return view !== null && (view.unsaved === true || (editedtext() ?? undefined) !== view.saved);
    }

    function marksaved() {
        view.unsaved = false;
        view.saved = editedtext() ?? undefined;
    }

    function startediting() {
        if (view.edited === undefined) {
            view.edited = null;
            ui.editor.value = toeditor(view.listed.text);
        }
        ui.listing.hidden = true;
        ui.editing.hidden = false;
        ui.edit.setAttribute("aria-pressed", "true");
        ui.edit.textContent = "Show listing";
        showcaret();
    }

    function stopediting() {
        ui.listing.hidden = false;
        ui.editing.hidden = true;
        ui.edit.setAttribute("aria-pressed", "false");
        ui.edit.textContent = "Edit listing";
    }

    // Show listing: the text as edited, encoded and listed again, so that it
    // shows as korvel will list the image saved; with an error in it the
    // editor stays, with the messages.
    async function showedited() {
        const edited = editedtext();
        if (edited === null) {
            stopediting();
            ui.listing.focus();
            return;
        }
        const module = await modulepromise;
        const encoded = encodeview(module);
        if (encoded === null) {
            return;
        }
        const number = beginopen();
        const { title, save } = view;
        await showbytes(number, module, { title, save, bytes: encoded.image });
        if (view !== null && number === opening) {
            view.unsaved = true;
            status([`${title}: the edited listing, as it will list once saved.`, encoded.summary]);
            ui.listing.focus();
        }
    }

    ui.edit.addEventListener("click", () => {
        if (view === null) {
            return;
        }
        if (editing()) {
            showedited();
        } else {
            startediting();
            ui.editor.focus();
        }
    });
    ui.editor.addEventListener("input", () => {
        view.edited = fromeditor(ui.editor.value);
    });

    // Where the caret stands, as line and column (tab stops every 8 columns,
    // as the messages count them).
    function showcaret() {
        const before = ui.editor.value.slice(0, ui.editor.selectionStart);
        const start = before.lastIndexOf("\n") + 1;
        let column = 1;
        for (const c of before.slice(start)) {
            column = c === "\t" ? column + 8 - ((column - 1) % 8) : column + 1;
        }
        ui.caret.textContent = `Line ${count(before.split("\n").length)}, column ${count(column)}`;
    }
    for (const type of ["keyup", "click", "select", "input", "focus"]) {
        ui.editor.addEventListener(type, showcaret);
    }

    // Puts the caret at a line and column of the text, as a message names them.
    function caretto(line, column) {
        if (!editing()) {
            startediting();
        }
        const text = ui.editor.value;
        let at = 0;
        for (let n = 1; n < line && at >= 0; ++n) {
            at = text.indexOf("\n", at) + 1 || -1;
        }
        at = Math.max(at, 0);
        const end = text.indexOf("\n", at) < 0 ? text.length : text.indexOf("\n", at);
        let col = 1;
        while (at < end && col < column) {
            col = text[at] === "\t" ? col + 8 - ((col - 1) % 8) : col + 1;
            at += 1;
        }
        ui.editor.focus();
        ui.editor.setSelectionRange(at, at === end ? at : at + 1);
        // The line in the middle of the text area's view.
        const lineheight = parseFloat(getComputedStyle(ui.editor).lineHeight) || 16;
        ui.editor.scrollTop = Math.max(0, (line - 1) * lineheight - ui.editor.clientHeight / 2);
        showcaret();
    }

    // The bytes of a text of Latin-1 characters, or the line and column of the
    // first character that is no byte.
    function textbytes(text) {
        const bytes = new Uint8Array(text.length);
        for (let i = 0; i < text.length; ++i) {
            const code = text.charCodeAt(i);
            if (code > 0xff) {
                const before = text.slice(0, i);
                return { line: before.split("\n").length, column: i - before.lastIndexOf("\n") };
            }
            bytes[i] = code;
        }
        return { bytes };
    }

    // The messages of an encoding, each a button that puts the caret on its
    // place, in the form korvel-encode writes them.
    function showproblems(diagnostics, name) {
        const items = document.createDocumentFragment();
        for (const each of diagnostics) {
            const item = document.createElement("li");
            item.className = each.error ? "error" : "warning";
            const button = document.createElement("button");
            button.type = "button";
            const where = each.line === 0 ? "" : `${each.line}:${each.column}:`;
            button.textContent = `${name}:${where} ${each.error ? "error" : "warning"}: ${each.text}`;
            if (each.line !== 0) {
                button.addEventListener("click", () => caretto(each.line, each.column));
            } else {
                button.disabled = true;
            }
            item.append(button);
            items.append(item);
        }
        ui.problems.replaceChildren(items);
    }

    // Encodes the listing, edited or not, with the module: the image, or
    // null after the messages that say why not.
    function encodeview(module) {
        const name = `${view.save}.asm`;
        const text = view.edited ?? view.listed.text;
        const read = textbytes(text);
        if (read.bytes === undefined) {
            showproblems([{ error: true, line: read.line, column: read.column,
                text: "a character that is not a byte (Latin-1): nothing saved" }], name);
            status([`korvel-encode: error: ${name}:${read.line}:${read.column}: a character that is not a byte`], true);
            return null;
        }
        module.HEAPU8.set(read.bytes, module._kvedited(read.bytes.length));
        module.HEAPU8.set(textbytes(view.listed.text).bytes, module._kvlisted(view.listed.text.length));
        module.HEAPU8.set(view.bytes, module._kvlike(view.bytes.length));
        const result = module._kvencode();
        if (result < 0) {
            status(["korvel-encode: error: no memory!"], true);
            return null;
        }
        if (result === KENCODE_BAD_LIKE) {
            // As korvel-encode --like says of it.
            ui.problems.replaceChildren();
            status([`korvel-encode: error: ${view.title}: not a well-formed ZEB source image`,
                "Nothing saved: an image is saved only from a listing of an image."], true);
            return null;
        }
        const places = new Uint32Array(module.HEAPU8.buffer, module._kvdiagnostics(), 3 * module._kvdiagnosticcount()).slice();
        const texts = latin1(copyout(module, module._kvdiagnostictexts(), module._kvdiagnostictextssize())).split("\0");
        const diagnostics = [];
        for (let k = 0; k < places.length / 3; ++k) {
            diagnostics.push({ line: places[3 * k], column: places[3 * k + 1],
                error: places[3 * k + 2] === KDIAG_ERROR, text: texts[k] });
        }
        showproblems(diagnostics, name);
        const summary = cstring(module, module._kvsummary());
        const errors = diagnostics.filter((each) => each.error).length;
        if (result !== KENCODE_OK) {
            const why = result === KENCODE_TOO_LARGE ? "the image would be over 4 GiB - 1 bytes"
                : `${plural(errors, "error", "errors")} in the listing`;
            status([`korvel-encode: ${name}: ${summary === "" ? why : summary}; nothing saved`,
                result === KENCODE_ERRORS ? "The messages below lead to their lines." : why], true);
            if (errors !== 0 && !editing()) {
                startediting();
            }
            return null;
        }
        const normalised = latin1(copyout(module, module._kvencodedtext(), module._kvencodedtextsize()));
        return {
            image: copyout(module, module._kvencoded(), module._kvencodedsize()),
            summary: `korvel-encode: ${name}: ${summary}`,
            changed: normalised !== (text.endsWith("\n") || text === "" ? text : `${text}\n`),
        };
    }

    function reportsaved(encoded, saved, size) {
        status([`${encoded.summary}; ${count(size)} bytes saved as ${saved}.`,
            ...(encoded.changed ? ["Lines written as in a source are saved in korvel's layout, as it will list them."] : [])]);
    }

    ui["save-image"].addEventListener("click", async () => {
        if (view === null) {
            return;
        }
        const encoded = encodeview(await modulepromise);
        if (encoded !== null) {
            download(encoded.image, `${view.save}.zeb`);
            marksaved();
            reportsaved(encoded, `${view.save}.zeb`, encoded.image.length);
        }
    });

    // The load address as korvel-tape takes it: decimal, or hexadecimal after
    // # or 0x.
    function loadaddress(text) {
        const value = /^[0-9]+$/.test(text) ? Number(text)
            : /^(#|0x)[0-9a-f]+$/i.test(text) ? parseInt(text.replace(/^(#|0x)/i, ""), 16) : NaN;
        return value >= 0 && value <= 0xffff ? value : null;
    }

    // Save tape: an image from a tape saves as that tape with its file
    // replaced, every other block as it was; any other as a .tap of one code
    // file, as korvel-tape wrap makes it.
    ui["save-tape"].addEventListener("click", async () => {
        if (view === null) {
            return;
        }
        const fromtape = tape !== null && tape.kind === "tape" && tape.current >= 0;
        const file = fromtape ? tape.files[tape.current] : null;
        const starttext = ui["tape-start"].value.trim();
        const changed = {
            name: ui["tape-name"].value !== view.tapefields.name,
            start: starttext !== view.tapefields.start,
        };
        // A file's own header may stay as it is; any other start is needed.
        const start = fromtape && !changed.start ? 0 : loadaddress(starttext);
        const name = textbytes(ui["tape-name"].value);
        if (start === null || name.bytes === undefined || name.bytes.length > 10) {
            startediting();
            (start === null ? ui["tape-start"] : ui["tape-name"]).focus();
            status([start === null ? "korvel-tape: error: give the load address, 0 to 65535 (decimal, or hexadecimal after # or 0x)"
                : "korvel-tape: error: the name on the tape is at most 10 bytes (Latin-1)"], true);
            return;
        }
        const module = await modulepromise;
        const encoded = encodeview(module);
        if (encoded === null) {
            return;
        }
        module.HEAPU8.set(name.bytes, module._kvname(name.bytes.length));
        let result;
        let saveas;
        if (fromtape) {
            module.HEAPU8.set(tape.bytes, module._kvtapein(tape.bytes.length));
            const what = (file.header && changed.name ? KREPLACE_NAME : 0) | (file.header && changed.start ? KREPLACE_START : 0);
            result = module._kvreplace(Number(file.n), start, what);
            saveas = `${basename(tape.name)}${istzx(tape.bytes) ? ".tzx" : ".tap"}`;
        } else {
            result = module._kvwrap(start);
            saveas = `${view.save}.tap`;
        }
        if (result !== 0) {
            const why = fromtape ? KREPLACE_MESSAGES[result] : KWRAP_MESSAGES[result];
            status([`korvel-tape: error: ${why ?? `result ${result}`}: nothing saved`], true);
            return;
        }
        const bytes = copyout(module, module._kvtapebytes(), module._kvtapesize());
        download(bytes, saveas);
        marksaved();
        reportsaved(encoded, fromtape ? `${saveas}, file ${file.n} replaced` : saveas, bytes.length);
    });

    // The name and load address for Save tape: those of the tape file shown,
    // else the file's name and none.
    function filltapefields() {
        const file = tape !== null && tape.kind === "tape" && tape.current >= 0 ? tape.files[tape.current] : null;
        if (file !== null && file.header) {
            // The name as korvel-tape writes it: \xHH for a byte outside 0x21
            // to 0x7E, \\ for a backslash.
            ui["tape-name"].value = file.name.replace(/\\(x[0-9a-f]{2}|\\)/gi,
                (escape) => (escape === "\\\\" ? "\\" : String.fromCharCode(parseInt(escape.slice(2), 16))));
            ui["tape-start"].value = /^[0-9]+$/.test(file.start) && file.type === "code" ? file.start : "";
        } else if (file !== null) {
            // A file without a header keeps having none.
            ui["tape-name"].value = "";
            ui["tape-start"].value = "";
        } else {
            ui["tape-name"].value = basename(view.title).replace(/[^\x20-\x7e]/g, "").slice(0, 10);
            ui["tape-start"].value = "";
        }
        view.tapefields = { name: ui["tape-name"].value, start: ui["tape-start"].value };
    }

    // Saving ---------------------------------------------------------------

    function download(bytes, name) {
        const url = URL.createObjectURL(new Blob([bytes], { type: "application/octet-stream" }));
        const link = document.createElement("a");
        link.href = url;
        link.download = name;
        document.body.append(link);
        link.click();
        link.remove();
        // The download has taken the bytes long before.
        setTimeout(() => URL.revokeObjectURL(url), 60000);
    }

    // A name to save under: the file's without its extension, and without
    // the dots that would hide the file saved (".hidden" saves as hidden.asm).
    function basename(name) {
        const dot = name.lastIndexOf(".");
        const base = (dot > 0 ? name.slice(0, dot) : name).replace(/^\.+/, "");
        return base === "" ? "listing" : base;
    }

    // While the listing is edited, the text as edited is saved.
    ui["save-listing"].addEventListener("click", () => {
        if (view === null) {
            return;
        }
        const edited = editing() ? editedtext() : null;
        if (edited === null) {
            download(textbytes(view.listed.text).bytes, `${view.save}.asm`);
            return;
        }
        const read = textbytes(edited);
        if (read.bytes === undefined) {
            status([`korvel: error: ${view.save}.asm:${read.line}:${read.column}: a character that is not a byte (Latin-1): nothing saved`], true);
            return;
        }
        download(read.bytes, `${view.save}.asm`);
        marksaved();
        status([`The edited listing: ${count(read.bytes.length)} bytes saved as ${view.save}.asm.`]);
    });

    // Choosing a file ------------------------------------------------------

    // The input is emptied after each choice, so that choosing the same file
    // again (changed, or to throw the edits away) opens it again.
    ui.image.addEventListener("change", () => {
        const file = ui.image.files[0];
        ui.image.value = "";
        if (file !== undefined && mayleave()) {
            openfile(file);
        }
    });

    // The example of the examples directory, inside the page.
    const KEXAMPLE_NAME = "sum.zeb";
    const KEXAMPLE = "@EXAMPLE@";
    ui["open-example"].addEventListener("click", async () => {
        if (!mayleave()) {
            return;
        }
        const number = beginopen();
        ui.listing.setAttribute("aria-busy", "true");
        const bytes = Uint8Array.from(atob(KEXAMPLE), (c) => c.charCodeAt(0));
        await openbytes(number, await modulepromise, KEXAMPLE_NAME, bytes);
        ui.listing.focus();
    });

    window.addEventListener("beforeunload", (event) => {
        if (haschanges()) {
            event.preventDefault();
            event.returnValue = "";
        }
    });

    let dragdepth = 0;
    document.addEventListener("dragenter", (event) => {
        event.preventDefault();
        dragdepth += 1;
        document.body.classList.add("dropping");
    });
    document.addEventListener("dragleave", () => {
        dragdepth = Math.max(dragdepth - 1, 0);
        if (dragdepth === 0) {
            document.body.classList.remove("dropping");
        }
    });
    document.addEventListener("dragover", (event) => event.preventDefault());
    document.addEventListener("drop", (event) => {
        event.preventDefault();
        dragdepth = 0;
        document.body.classList.remove("dropping");
        const files = event.dataTransfer?.files;
        if (files !== undefined && files.length !== 0 && mayleave()) {
            openfile(files[0]);
        }
    });

    // Keys: / or Ctrl+F for Find, : or Ctrl+G for a line; / and : only
    // where they are not typed into a field.
    document.addEventListener("keydown", (event) => {
        const typing = event.target instanceof Element && event.target.closest("input, textarea") !== null;
        const control = (event.ctrlKey || event.metaKey) && !event.altKey && !event.shiftKey;
        const key = event.key.toLowerCase();
        const field = (control && key === "f") || (event.key === "/" && !typing && !control) ? ui.search
            : (control && key === "g") || (event.key === ":" && !typing && !control) ? ui["goto-line"] : null;
        if (field !== null && !field.disabled) {
            event.preventDefault();
            field.focus();
            field.select();
        }
    });

    ui.goto.addEventListener("submit", (event) => {
        event.preventDefault();
        if (view === null) {
            return;
        }
        const text = ui["goto-line"].value.trim().replaceAll(",", "");
        const line = /^[0-9]+$/.test(text) ? Number(text) : NaN;
        if (!(line >= 1 && line <= view.lines)) {
            ui["goto-line"].setAttribute("aria-invalid", "true");
            status([`Line ${JSON.stringify(ui["goto-line"].value)}: give a line from 1 to ${count(view.lines)}.`], true);
            return;
        }
        ui["goto-line"].removeAttribute("aria-invalid");
        jump(line - 1);
    });

    ui.skip.addEventListener("click", (event) => {
        event.preventDefault();
        (editing() ? ui.editor : ui.listing).focus();
    });

    // On a narrow screen the symbols are folded away, below the listing.
    const narrow = window.matchMedia("(max-width: 48rem)");
    ui["symbols-panel"].open = !narrow.matches;
    narrow.addEventListener("change", () => {
        ui["symbols-panel"].open = !narrow.matches;
    });

    modulepromise.catch((error) => {
        status([`korvel: error: this browser cannot run the page's WebAssembly: ${error}`], true);
    });
})();
